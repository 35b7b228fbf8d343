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

namespace {

// Writes the lines in their file form a piece at a time, so saving 50,000 lines never holds
// more than one piece of bytes besides them (a whole copy would stay in the saving thread's
// heap long after the save).
bool writeEncoded(QFileDevice& f, const QStringList& lines) {
    constexpr qsizetype Piece = 64 * 1024;
    QByteArray bytes;
    bytes.reserve(Piece + 1024);
    for (const QString& line : lines) {
        bytes += platform::toLocaleBytes(line);
        bytes += "\r\n";
        if (bytes.size() >= Piece) {
            if (f.write(bytes) != bytes.size())
                return false;
            bytes.resize(0);
        }
    }
    return f.write(bytes) == bytes.size();
}

} // namespace

bool writeLines(const QString& path, const QStringList& lines, bool newOnly) {
    if (newOnly) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        // A full disk may show only when the buffer is flushed at close: check both, and
        // never leave an empty or half-written log behind.
        bool ok = writeEncoded(f, lines) && f.flush();
        f.close();
        ok = ok && f.error() == QFileDevice::NoError;
        if (!ok)
            f.remove();
        return ok;
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    if (!writeEncoded(f, lines)) {
        f.cancelWriting();
        return false;
    }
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
