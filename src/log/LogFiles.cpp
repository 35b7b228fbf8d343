#include "LogFiles.h"

#include "platform/LocaleText.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace zw::log {

QString NextLogFileName(const QString& logsDir, const QDate& date,
                        const std::function<void()>& pump) {
    const QString stem = QDir(logsDir).filePath(date.toString(QStringLiteral("yyyyMMdd")));
    for (qint64 n = 1;; ++n) {
        QString name = stem + QLatin1Char('-') + QString::number(n) + QStringLiteral(".txt");
        if (!QFile::exists(name))
            return name;
        if (pump)
            pump();
    }
}

bool writeLines(const QString& path, const QStringList& lines, bool newOnly) {
    QByteArray bytes;
    for (const QString& line : lines) {
        bytes += platform::toLocaleBytes(line);
        bytes += "\r\n";
    }
    if (newOnly) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        // A full disk may show only when the buffer is flushed at close: check both, and
        // never leave an empty or half-written log behind.
        bool ok = f.write(bytes) == bytes.size() && f.flush();
        f.close();
        ok = ok && f.error() == QFileDevice::NoError;
        if (!ok)
            f.remove();
        return ok;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(bytes);
    return f.commit();
}

bool ensureLogFolder(const QString& logsDir) {
    return QDir().mkpath(logsDir);
}

QString withTxtSuffix(const QString& name) {
    return name.endsWith(QLatin1String(".txt"), Qt::CaseSensitive) ? name
                                                                   : name + QStringLiteral(".txt");
}

} // namespace zw::log
