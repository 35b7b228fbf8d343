/*
 * Answers a batch of computer names from a cache whose entries expire, and renews stale ones on a
 * thread pool. resolve() starts the look-ups it needs, then waits until none of its computers is
 * pending or the budget is spent; each pooled task stores its answer under the same mutex and
 * wakes the waiters.
 */
#include "NameCache.h"
#include "TickGather.h"

namespace zw::share_monitor {

NameCache::NameCache(const platform::NameResolver* resolver) : NameCache(resolver, Options{}) {}

NameCache::NameCache(const platform::NameResolver* resolver, Options options)
    : resolver_(resolver), options_(options) {
    pool_.setMaxThreadCount(qMax(1, options_.threads));
}

NameCache::~NameCache() {
    // Running tasks use the mutex, the entries and the resolver through this object, so they must
    // end before its members go.
    pool_.waitForDone();
}

int NameCache::lookupsStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

void NameCache::start(const QString& computer) {
    // Called with the mutex held.
    entries_[computer].pending = true;
    ++started_;
    pool_.start([this, computer] {
        const ResolvedName name = resolveComputer(computer, resolver_);
        // A result that merely repeats the input as both address and host counts as a failure and
        // gets the shorter lifetime, by default one minute instead of five.
        const bool failed = name.address == computer && name.host == computer;
        std::lock_guard lock(mutex_);
        // Looked up afresh, because a reference taken in start() could be invalidated by inserts
        // made meanwhile.
        Entry& e = entries_[computer];
        e.name = name;
        e.known = true;
        e.pending = false;
        e.expires = Clock::now() + (failed ? options_.failureTtl : options_.ttl);
        answered_.notify_all();
    });
}

ResolvedNames NameCache::resolve(const QStringList& computers) {
    ResolvedNames out;
    if (!resolver_) {
        for (const QString& c : computers)
            out.insert(c, resolveComputer(c, nullptr));
        return out;
    }
    // Set before locking, so time spent waiting for the mutex counts against the budget too.
    const Clock::time_point deadline = Clock::now() + options_.tickBudget;
    std::unique_lock lock(mutex_);
    // Bounded: the oldest entries that are not being looked up make room.
    if (entries_.size() > options_.maxEntries) {
        // Erasing goes down to half the limit, so it is not needed again at once: with the default
        // limit, 4097 entries shrink to 2048 unless too many are pending.
        for (auto it = entries_.begin();
             it != entries_.end() && entries_.size() > options_.maxEntries / 2;)
            it = it->pending ? std::next(it) : entries_.erase(it);
    }
    const Clock::time_point now = Clock::now();
    for (const QString& c : computers) {
        const auto it = entries_.constFind(c);
        const bool fresh = it != entries_.constEnd() && it->known && it->expires > now;
        // A computer already being looked up is not started a second time.
        if (!fresh && (it == entries_.constEnd() || !it->pending))
            start(c);
    }
    auto allFresh = [&] {
        for (const QString& c : computers) {
            const auto it = entries_.constFind(c);
            if (it == entries_.constEnd() || it->pending)
                return false;
        }
        return true;
    };
    // The wait releases the mutex, without which no task could store its answer.
    answered_.wait_until(lock, deadline, allFresh);
    for (const QString& c : computers) {
        const auto it = entries_.constFind(c);
        // An expired answer still beats none while its renewal is under way.
        if (it != entries_.constEnd() && it->known)
            out.insert(c, it->name);
    }
    return out;
}

} // namespace zw::share_monitor
