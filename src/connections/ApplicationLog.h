#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace zw::connections {

// A file that has grown beyond this many bytes takes no more lines.
inline constexpr qint64 ApplicationLogLimit = 512000;

// "logs/<stem>YYYYMMDD.txt", or its first overflow file "_N" that is not full.
QString dailyLogFile(const QString& logsDir, const QString& stem, const QDate& date);
// "logs/applicationYYYYMMDD.txt", or its first overflow file "_N" that is not full.
QString applicationLogFile(const QString& logsDir, const QDate& date);
// "logs/alertsYYYYMMDD.txt", the alert history beside it, likewise.
QString alertHistoryFile(const QString& logsDir, const QDate& date);

// "YYYY/MM/DD HH:MM:SS"
QString applicationLogStamp(const QDateTime& now);

// The stamp and the six column texts, joined by TABs; control characters inside a text are
// escaped (\x09), so a line always has its seven columns.
QString applicationLogLine(const QString& stamp, const QStringList& columns);

// Appends one line per item (its column texts) to the day's file; creates the folder
// and the file when missing, also when there is no item. False when it cannot write.
bool writeApplicationLog(const QString& logsDir, const QDateTime& now,
                         const QList<QStringList>& items);

// A line with its own time stamp.
struct StampedColumns {
    QDateTime time;
    QStringList columns;
};

// Appends the lines, each with its own stamp, to the day's application log of `now`; creates
// the folder and the file when missing, also when there is no line. False when it cannot
// write.
bool writeApplicationLogLines(const QString& logsDir, const QDateTime& now,
                              const QList<StampedColumns>& lines);

// Appends the alert history's lines (each its stamp and columns) to the day's file of
// `now`; creates the folder when missing. False when it cannot write.
bool writeAlertHistory(const QString& logsDir, const QDateTime& now,
                       const QList<StampedColumns>& lines);

} // namespace zw::connections
