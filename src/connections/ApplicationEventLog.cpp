#include "ApplicationEventLog.h"

#include <QDir>

namespace zw::connections {
namespace {

constexpr qsizetype StateColumn = 4;

// A socket in TIME_WAIT is the kernel keeping a closed connection's ports for a while: its
// program has closed it (that end was logged), so it starts nothing; under a storm of short
// connections thousands of them would otherwise come and go in the log.
bool closedRemnant(const QStringList& columns) {
    return columns.size() > StateColumn && columns[StateColumn] == QLatin1String("TIME_WAIT");
}

QStringList endedColumns(QStringList columns) {
    if (columns.size() > StateColumn)
        columns[StateColumn] = LoggedEndedState;
    return columns;
}

} // namespace

ApplicationEventLog::ApplicationEventLog(QString logsDir) : logsDir_(std::move(logsDir)) {}

void ApplicationEventLog::line(const QStringList& columns, const QDateTime& at) {
    const qint64 second = at.toSecsSinceEpoch();
    if (second != second_) {
        second_ = second;
        inSecond_ = 0;
    }
    if (inSecond_ >= MaxLinesPerSecond) {
        ++skipped_;
        return;
    }
    ++inSecond_;
    pending_.append({at, columns});
}

void ApplicationEventLog::markEnded(ConnectionId id) {
    if (endedNow_.size() >= MaxOpen)
        endedBefore_ = std::exchange(endedNow_, {});
    endedNow_.insert(id);
}

void ApplicationEventLog::opened(ConnectionId id, const QStringList& columns, const QDateTime& at) {
    if (open_.contains(id) || endedLately(id) || closedRemnant(columns))
        return;
    if (open_.size() >= MaxOpen) {
        ++skipped_;
        return;
    }
    open_.insert(id, {columns, false, 0});
    line(columns, at);
}

void ApplicationEventLog::ended(ConnectionId id, const QStringList& columns, const QDateTime& at) {
    if (endedLately(id))
        return;
    const auto it = open_.constFind(id);
    if (it == open_.constEnd()) {
        if (closedRemnant(columns))
            return;
        line(columns, at);
        line(endedColumns(columns), at);
    } else {
        line(endedColumns(it->columns), at);
        open_.erase(it);
    }
    markEnded(id);
}

void ApplicationEventLog::listed(const QList<std::pair<ConnectionId, QStringList>>& rows,
                                 const QDateTime& at) {
    // What ended two lists ago cannot come back in this one.
    endedBefore_ = std::exchange(endedNow_, {});
    QSet<ConnectionId> now;
    now.reserve(rows.size());
    for (const auto& [id, columns] : rows) {
        // One that went into TIME_WAIT since the last list has ended.
        if (closedRemnant(columns))
            continue;
        now.insert(id);
        if (const auto it = open_.find(id); it != open_.end()) {
            it->fromList = true;
            it->unlisted = 0;
            continue;
        }
        if (endedLately(id))
            continue;
        if (open_.size() >= MaxOpen) {
            ++skipped_;
            continue;
        }
        open_.insert(id, {columns, true, 0});
        line(columns, at);
    }
    for (auto it = open_.begin(); it != open_.end();) {
        if (now.contains(it.key()) || (!it->fromList && ++it->unlisted < 2)) {
            ++it;
            continue;
        }
        line(endedColumns(it->columns), at);
        markEnded(it.key());
        it = open_.erase(it);
    }
}

bool ApplicationEventLog::flush(const QDateTime& now) {
    const QList<StampedColumns> lines = std::exchange(pending_, {});
    written_ += std::uint64_t(lines.size());
    return writeApplicationLogLines(logsDir_, now, lines);
}

void ApplicationEventLog::clear() {
    open_.clear();
    endedNow_.clear();
    endedBefore_.clear();
    pending_.clear();
}

} // namespace zw::connections
