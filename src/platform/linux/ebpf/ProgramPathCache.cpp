#include "ProgramPathCache.h"

#include <QFileInfo>

namespace zw::platform {

ProgramPathCache::ProgramPathCache(std::function<std::optional<QString>(std::uint32_t)> readExe,
                                   std::size_t capacity, Clock::duration grace)
    : readExe_(std::move(readExe)), capacity_(capacity), grace_(grace) {}

void ProgramPathCache::executed(std::uint32_t pid, const QString& filename, Clock::time_point now) {
    // The running process names its real file (symbolic links resolved) as the rest of
    // the program does; the name given to execve() only when it is already gone.
    QString path = readExe_(pid).value_or(QString());
    if (path.isEmpty() && filename.startsWith(QLatin1Char('/'))) {
        const QString canonical = QFileInfo(filename).canonicalFilePath();
        path = canonical.isEmpty() ? filename : canonical;
    }
    if (entries_.size() >= capacity_)
        sweep(now);
    if (entries_.size() >= capacity_ && !entries_.contains(pid))
        return;
    entries_[pid] = Entry{path, std::nullopt};
}

void ProgramPathCache::exited(std::uint32_t pid, Clock::time_point now) {
    const auto it = entries_.find(pid);
    if (it == entries_.end() || it->second.endedAt)
        return;
    it->second.endedAt = now;
    // Ended entries go at most once per grace period, or when the cache is full.
    if (now - lastSweep_ >= grace_)
        sweep(now);
}

QString ProgramPathCache::programOf(std::uint32_t pid, Clock::time_point now) {
    if (pid == 0)
        return {};
    if (const auto it = entries_.find(pid); it != entries_.end() && !it->second.path.isEmpty())
        return it->second.path;
    QString path = readExe_(pid).value_or(QString());
    if (path.isEmpty())
        return {};
    if (entries_.size() >= capacity_)
        sweep(now);
    if (entries_.size() < capacity_)
        entries_[pid] = Entry{path, std::nullopt};
    return path;
}

void ProgramPathCache::sweep(Clock::time_point now) {
    lastSweep_ = now;
    for (auto it = entries_.begin(); it != entries_.end();) {
        const std::optional<Clock::time_point>& endedAt = it->second.endedAt;
        if (endedAt && now - *endedAt >= grace_) {
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace zw::platform
