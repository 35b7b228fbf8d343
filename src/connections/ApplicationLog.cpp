/*
 * Picks the day's log file and appends stamped, TAB-separated lines to it. The writers make the
 * folder, build all their bytes in memory and hand them over in a single append. The file is
 * chosen by the time of writing, not by the stamps of the lines, so a line stamped just before
 * midnight and written after it goes into the next day's file.
 */
#include "ApplicationLog.h"

#include "platform/FieldText.h"
#include "platform/LocaleText.h"
#include "platform/OwnFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zw::connections {

QString applicationLogFile(const QString& logsDir, const QDate& date) {
    return dailyLogFile(logsDir, QStringLiteral("application"), date);
}

QString alertHistoryFile(const QString& logsDir, const QDate& date) {
    return dailyLogFile(logsDir, QStringLiteral("alerts"), date);
}

// Tries the plain name, then _1, _2 and so on, until a file is missing or not beyond the limit.
// With the plain file at 600,000 bytes and _1 at exactly 512,000, _1 is returned. The size is
// looked at only before an append, so one large batch can carry a file well past the limit.
QString dailyLogFile(const QString& logsDir, const QString& stem, const QDate& date) {
    const QString base = QDir(logsDir).filePath(stem + date.toString(QStringLiteral("yyyyMMdd")));
    QString candidate = base + QStringLiteral(".txt");
    QFileInfo fi(candidate);
    qint64 size = fi.exists() ? fi.size() : 0;
    for (int n = 1; size > ApplicationLogLimit; ++n) {
        candidate = base + QLatin1Char('_') + QString::number(n) + QStringLiteral(".txt");
        fi.setFile(candidate);
        if (!fi.exists())
            break;
        size = fi.size();
    }
    return candidate;
}

QString applicationLogStamp(const QDateTime& now) {
    return now.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString applicationLogLine(const QString& stamp, const QStringList& columns) {
    // Names and paths come from other users' programs: a TAB, a line end or an escape
    // sequence inside one must not add a column or a line, nor reach a terminal raw.
    QString line = stamp;
    // The TAB goes in front of each column, so an empty text still keeps its place in the line.
    for (const QString& c : columns)
        line += QLatin1Char('\t') + platform::printableText(c);
    return line;
}

bool writeApplicationLog(const QString& logsDir, const QDateTime& now,
                         const QList<QStringList>& items) {
    if (!QDir().mkpath(logsDir))
        return false;
    // One stamp is made for the whole call, so all items of a list carry the same time.
    const QString stamp = applicationLogStamp(now);
    QByteArray bytes;
    for (const QStringList& columns : items)
        bytes += platform::toLocaleBytes(applicationLogLine(stamp, columns)) + "\r\n";
    return platform::appendNoFollow(applicationLogFile(logsDir, now.date()), bytes);
}

namespace {

// Unlike the single stamp of writeApplicationLog, each line here keeps the time it was gathered
// with.
QByteArray stampedBytes(const QList<StampedColumns>& lines) {
    QByteArray bytes;
    for (const StampedColumns& line : lines)
        bytes += platform::toLocaleBytes(
                     applicationLogLine(applicationLogStamp(line.time), line.columns)) +
                 "\r\n";
    return bytes;
}

} // namespace

bool writeApplicationLogLines(const QString& logsDir, const QDateTime& now,
                              const QList<StampedColumns>& lines) {
    if (!QDir().mkpath(logsDir))
        return false;
    return platform::appendNoFollow(applicationLogFile(logsDir, now.date()), stampedBytes(lines));
}

bool writeAlertHistory(const QString& logsDir, const QDateTime& now,
                       const QList<StampedColumns>& lines) {
    // With no lines this succeeds without touching the disk, so a day without alerts gets no file
    // from here; the application log's writers append even then.
    if (lines.isEmpty())
        return true;
    if (!QDir().mkpath(logsDir))
        return false;
    return platform::appendNoFollow(alertHistoryFile(logsDir, now.date()), stampedBytes(lines));
}

} // namespace zw::connections
