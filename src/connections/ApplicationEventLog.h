#pragma once

#include "ApplicationLog.h"
#include "UnregisteredPrograms.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace zw::connections {

// What the state column of the application log says for a connection that ended.
inline const QString LoggedEndedState = QStringLiteral("終了");

// The application log as a record of what happened: one line when a connection is first
// seen and one when it ends, in the day's file and the seven fields of the list's lines.
// A connection first seen at its end (it lived between two rebuilds) gets both lines then;
// one seen only in TIME_WAIT, after its program closed it, gets none.
// Bounded: at most MaxLinesPerSecond lines in one second of the clock (the rest are
// counted), and at most MaxOpen connections waiting for their end line.
class ApplicationEventLog {
public:
    static constexpr int MaxLinesPerSecond = 2000;
    static constexpr qsizetype MaxOpen = 65536;

    explicit ApplicationEventLog(QString logsDir);

    // A connection is seen with these six columns; logged the first time.
    void opened(ConnectionId id, const QStringList& columns, const QDateTime& at);
    // A connection ended; its first-seen line comes first when it had none.
    void ended(ConnectionId id, const QStringList& columns, const QDateTime& at);
    // The list as a rebuild made it: its new connections are opened, and the ones an
    // earlier list held that this one does not have ended. One told by an event and never
    // listed ends when two lists in a row lack it (the first may have been dumped before it).
    void listed(const QList<std::pair<ConnectionId, QStringList>>& rows, const QDateTime& at);
    // Appends the lines gathered since the last flush; creates the day's file even with
    // none (so that switching the log on shows its file at once).
    bool flush(const QDateTime& now);
    // The log was switched off: nothing is open any more, nothing waits.
    void clear();

    qsizetype openCount() const { return open_.size(); }
    std::uint64_t linesWritten() const { return written_; }
    std::uint64_t linesSkipped() const { return skipped_; }
    qsizetype pendingLines() const { return pending_.size(); }

private:
    struct Open {
        QStringList columns;
        bool fromList = false;
        int unlisted = 0; // lists in a row that lacked it
    };
    void line(const QStringList& columns, const QDateTime& at);
    // Ended lately (two rebuilds): a late list or announcement of it is not a new one.
    bool endedLately(ConnectionId id) const {
        return endedNow_.contains(id) || endedBefore_.contains(id);
    }
    void markEnded(ConnectionId id);

    QString logsDir_;
    QHash<ConnectionId, Open> open_;
    QSet<ConnectionId> endedNow_;
    QSet<ConnectionId> endedBefore_;
    QList<StampedColumns> pending_;
    qint64 second_ = -1;
    int inSecond_ = 0;
    std::uint64_t written_ = 0;
    std::uint64_t skipped_ = 0;
};

} // namespace zw::connections
