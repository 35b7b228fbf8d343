// Names chosen by other users (program names, reverse-DNS host names, client computer
// names) through every file the program writes and reads back, and through the
// application log: each reads back equal, and none adds an entry, a line or a column.
#include "connections/AppDictionary.h"
#include "connections/ApplicationLog.h"
#include "settings/ComputerList.h"
#include "share_monitor/CDictionary.h"

#include "support/TempDir.h"

#include <QDir>
#include <QSettings>
#include <gtest/gtest.h>

using zw::test::TempDir;

namespace {

// One sample text; what is a printable label for failure messages, since the text itself may hold
// control characters.
struct HostileName {
    const char* what;
    QString text;
};

// Each text attacks the file formats in its own way. The second closes a quoted field and then
// offers extra,Ok as a record of its own; the look-alike must come back as the typed characters
// and not turn into a quote. The order matters: the log test expects the ESC entry at index 8, and
// the computer list test puts the entries in slots 1 to 12, so append new ones at the end and keep
// fewer than twenty.
std::vector<HostileName> hostileNames() {
    return {
        {"double quote", QStringLiteral("evil\"name")},
        {"quote then line", QStringLiteral("a\"\r\nextra,Ok\r\n\"b")},
        {"CR", QStringLiteral("cr\rname")},
        {"LF", QStringLiteral("lf\nname")},
        {"CRLF", QStringLiteral("crlf\r\nsecond,Ok")},
        {"comma", QStringLiteral("comma,name")},
        {"TAB", QStringLiteral("tab\tname")},
        {"leading and trailing blanks", QStringLiteral("  blanks  ")},
        {"ESC", QStringLiteral("esc\x1b[2Jname")},
        {"U+2028", QStringLiteral("line") + QChar(0x2028) + QStringLiteral("sep")},
        {"backslash escape look-alike", QStringLiteral("back\\x22slash\\")},
        {"leading quote", QStringLiteral("\"lead")},
    };
}

} // namespace

TEST(HostileNames, AppIniReadsBackEveryNameAndNothingElse) {
    for (const HostileName& n : hostileNames()) {
        SCOPED_TRACE(n.what);
        // A fresh directory for each name, so the file holds exactly the two records written
        // below.
        TempDir dir;
        zw::connections::AppDictionary apps(dir.path(), {}, {});
        ASSERT_TRUE(apps.WriteCache2(n.text));
        // A plain record after the hostile one would be swallowed or shifted if the first were not
        // closed properly.
        ASSERT_TRUE(apps.WriteCache2(QStringLiteral("next")));
        // A second object has to load the file, so the checks below do not just see what the first
        // one kept in memory.
        zw::connections::AppDictionary back(dir.path(), {}, {});
        // More than two would mean that part of the name was read as a record.
        EXPECT_EQ(back.size(), 2);
        EXPECT_EQ(back.CheckDictionary2(n.text), QStringLiteral("Ok"));
        EXPECT_EQ(back.CheckDictionary2(QStringLiteral("next")), QStringLiteral("Ok"));
        // The registry viewer shows the file and saves it back unchanged.
        const QString file = back.listFile();
        // Records go to the viewer's text form, back to the file and are read again, so the text
        // form must also keep a name with line breaks in one record.
        const auto records = zw::connections::readAppListRecords(file);
        ASSERT_TRUE(zw::connections::writeAppListViewerText(
            file, zw::connections::appListViewerText(records)));
        EXPECT_EQ(zw::connections::readAppListRecords(file), records);
    }
}

TEST(HostileNames, DnsIniReadsBackEveryHostAndNothingElse) {
    for (const HostileName& n : hostileNames()) {
        SCOPED_TRACE(n.what);
        TempDir dir;
        dir.write(QStringLiteral("user.conf"), {});
        const QSettings store(dir.file(QStringLiteral("user.conf")), QSettings::IniFormat);
        const QString host = n.text;
        // The lookup answers every address with the hostile text, so that text is stored as a
        // value by the first check and as both key and value by the second.
        zw::share_monitor::CDictionary cache(store, dir.path(),
                                             [&host](const QString&) { return host; });
        cache.CheckDictionary(QStringLiteral("10.0.0.1"));
        cache.CheckDictionary(n.text); // a hostile text as the address too
        ASSERT_TRUE(cache.WriteCache());
        // Built without a lookup function, so its entries can only come from the file.
        zw::share_monitor::CDictionary back(store, dir.path(), {});
        EXPECT_EQ(back.entries(), cache.entries());
        EXPECT_EQ(back.count(), 2);
    }
}

TEST(HostileNames, ComputerListsReadBackEverySlot) {
    TempDir dir;
    zw::settings::ComputerList list;
    list[0] = QStringLiteral("OK");
    const auto names = hostileNames();
    // The twelve names fill slots 1 to 12. Slots 13 to 19 stay unset, so the value in slot 20 also
    // shows that a gap does not move later slots.
    for (std::size_t i = 0; i < names.size(); ++i)
        list[i + 1] = names[i].text;
    list[20] = QStringLiteral("last");
    const QString path = dir.file(QStringLiteral("pcset.ini"));
    ASSERT_TRUE(zw::settings::WriteComputerList(path, list));
    zw::settings::ComputerList back;
    int items = 0;
    ASSERT_TRUE(zw::settings::ReadComputerList(path, back, &items));
    // Slots 0 to 20 make 21 items; a name split over two lines would raise the count.
    EXPECT_EQ(items, 21);
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(back[i], list[i]) << "slot " << i;
}

TEST(HostileNames, ApplicationLogKeepsOneLineOfSevenColumnsPerItem) {
    TempDir dir;
    const QString logs = dir.file(QStringLiteral("logs"));
    QList<QStringList> items;
    // Six fields go in for each item and the line has seven columns, so the writer adds one
    // itself. The name is used twice, alone and inside the path, so both columns have to be
    // escaped.
    for (const HostileName& n : hostileNames())
        items << QStringList{n.text,
                             QStringLiteral("10.0.0.1:5000"),
                             QStringLiteral("10.0.0.2:80"),
                             QStringLiteral("ESTABLISHED"),
                             QStringLiteral("/usr/bin/") + n.text,
                             QStringLiteral("1234")};
    const QDateTime now(QDate(2026, 1, 2), QTime(3, 4, 5));
    ASSERT_TRUE(zw::connections::writeApplicationLog(logs, now, items));
    QFile f(zw::connections::applicationLogFile(logs, now.date()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    ASSERT_TRUE(text.endsWith(QStringLiteral("\r\n")));
    // The final CRLF is cut off first, since split() would otherwise return an extra empty line
    // and the count would not match.
    const QStringList lines = text.chopped(2).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), items.size());
    for (const QString& line : lines) {
        // Seven columns have six tabs between them, so a raw tab from a name would show up here.
        EXPECT_EQ(line.count(QLatin1Char('\t')), 6) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')) ||
                     line.contains(QChar(0x1b)) || line.contains(QChar(0x2028)));
    }
    // Index 8 is the ESC entry of hostileNames(). The control character is written as the visible
    // text \x1B and is not dropped.
    EXPECT_TRUE(lines[8].contains(QStringLiteral("esc\\x1B[2Jname")));
}
