// app.ini, the program registry: any file reads as name and value pairs, and registered
// names (program names chosen by any local user) read back exactly, one record per line.
// The application log line made of the same texts keeps its seven columns on one line.
#include "FuzzSupport.h"

#include "connections/AppDictionary.h"
#include "connections/ApplicationLog.h"
#include "connections/InputItems.h"
#include "platform/LocaleText.h"

using namespace zw::connections;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes = zw::fuzz::bytesOf(data, size);
    const QString path = zw::fuzz::scratchFile(QStringLiteral("app.ini"));
    zw::fuzz::writeFile(path, bytes);
    readAppListRecords(path);

    QStringList names;
    zw::fuzz::Cursor in(data, size);
    while (!in.empty() && names.size() < 32)
        names << zw::platform::fromLocaleBytes(in.chunk());
    QString file;
    for (const QString& n : names)
        file += inputItemsLine(n, QStringLiteral("Ok")) + QStringLiteral("\r\n");
    const QStringList items = readInputItems(zw::platform::toLocaleBytes(file));
    ZW_FUZZ_CHECK(items.size() == 2 * names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        ZW_FUZZ_CHECK(items[2 * i] == names[i]);
        ZW_FUZZ_CHECK(items[2 * i + 1] == QStringLiteral("Ok"));
    }

    // The viewer shows the records and saves its text back: nothing changes on the way.
    QVector<std::pair<QString, QString>> records;
    for (const QString& n : names)
        if (!n.isEmpty())
            records.append({n, QStringLiteral("Ok")});
    ZW_FUZZ_CHECK(writeAppListViewerText(path, appListViewerText(records)));
    ZW_FUZZ_CHECK(readAppListRecords(path) == records);

    const QStringList columns = names.mid(0, 6);
    if (columns.size() == 6) {
        const QString line = applicationLogLine(QStringLiteral("2026/01/02 03:04:05"), columns);
        ZW_FUZZ_CHECK(line.count(QLatin1Char('\t')) == 6);
        ZW_FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
    }
    return 0;
}
