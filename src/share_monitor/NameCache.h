#pragma once

#include "SessionPass.h"

#include "platform/NameResolver.h"

#include <QHash>
#include <QStringList>
#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zw::share_monitor {

// The session pass's name look-ups (forward, then reverse) with a time to live, failures
// included, run on threads of their own so that one slow resolver answer never holds a tick
// longer than its budget. A computer still unanswered at the end of the budget shows its own
// text this tick; its answer, when it comes, serves the next ticks.
class NameCache {
public:
    struct Options {
        std::chrono::milliseconds ttl{std::chrono::minutes(5)};
        std::chrono::milliseconds failureTtl{std::chrono::minutes(1)};
        std::chrono::milliseconds tickBudget{1500}; // total wait of one tick
        int threads = 4;
        int maxEntries = 4096;
    };

    explicit NameCache(const platform::NameResolver* resolver);
    NameCache(const platform::NameResolver* resolver, Options options);
    // Waits for look-ups in flight (each at most the resolver's own time-outs).
    ~NameCache();
    NameCache(const NameCache&) = delete;
    NameCache& operator=(const NameCache&) = delete;

    // The names of the computers, waiting at most the tick budget in all. Blocks: call it on
    // a worker. Safe from any thread.
    ResolvedNames resolve(const QStringList& computers);

    // Look-ups started so far (for tests).
    int lookupsStarted() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Entry {
        ResolvedName name;
        Clock::time_point expires{};
        bool known = false;   // name holds an answer (perhaps expired)
        bool pending = false; // a look-up is running
    };
    void start(const QString& computer);

    const platform::NameResolver* resolver_;
    Options options_;
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    QHash<QString, Entry> entries_;
    int started_ = 0;
    QThreadPool pool_;
};

} // namespace zw::share_monitor
