/*
 * Runs rounds of signals on a worker thread. configure() and request() only store values under
 * mutex_; loop() takes them out, releases the lock and passes the work to round(), so signalling
 * and /proc reads never hold up a caller. A configuration is applied just before the round that
 * follows it.
 */
#include "ServerRecut.h"
#include "ServerProcess.h"

#include <utility>

namespace zw::platform {

ServerRecut::ServerRecut(Options options)
    : options_(std::move(options)), connections_({options_.procRoot, options_.serverExecutable}) {}

ServerRecut::~ServerRecut() {
    {
        // The flag changes under the lock so that the worker cannot miss it between testing its
        // condition and falling asleep. The lock is released before the join, because loop() needs
        // it to finish.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ServerRecut::configure(std::set<std::uint16_t> ports, std::set<int> mains) {
    std::lock_guard lock(mutex_);
    // A configuration not yet taken up is replaced, not merged. Nothing is notified: it waits for
    // the next request.
    config_ = Config{std::move(ports), std::move(mains)};
}

void ServerRecut::request(std::vector<Server> servers, const std::set<NetAddress>& addresses) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        work_.servers.insert(work_.servers.end(), servers.begin(), servers.end());
        work_.addresses.insert(addresses.begin(), addresses.end());
        pending_ = true;
        if (!thread_.joinable())
            thread_ = std::thread([this] { loop(); });
    }
    wake_.notify_one();
}

int ServerRecut::rounds() const {
    std::lock_guard lock(mutex_);
    return rounds_;
}

void ServerRecut::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || pending_; });
        if (stopping_)
            return;
        // Both are exchanged for empty values, so requests made during the round gather in a fresh
        // Work and set pending_ again.
        Work work = std::exchange(work_, Work{});
        pending_ = false;
        std::optional<Config> config = std::exchange(config_, std::nullopt);
        lock.unlock();
        if (config) {
            connections_.setPorts(std::move(config->ports));
            connections_.setMainProcesses(std::move(config->mains));
            // Re-cut processes that ended are forgotten; those still ending keep their time.
            for (auto it = recut_.begin(); it != recut_.end();)
                it = processStartTicks(options_.procRoot, it->first.pid) == it->first.startTicks
                         ? std::next(it)
                         : recut_.erase(it);
        }
        round(work);
        lock.lock();
        ++rounds_;
    }
}

void ServerRecut::round(const Work& work) {
    if (options_.roundStarting)
        options_.roundStarting();
    for (const Server& server : work.servers)
        ServerProcess(server.pid, server.startTicks, options_.procRoot).terminate();
    if (work.addresses.empty())
        return;
    // A new smbd per reconnect. It gets SIGTERM at once; one still there RecutGraceMs later gets
    // SIGKILL (smbd's orderly exit can take a few hundred milliseconds on a busy machine, while
    // the client keeps working).
    const std::int64_t nowMs = monotonicMs();
    for (const Server& server : connections_.serving(work.addresses)) {
        const ServerProcess process(server.pid, server.startTicks, options_.procRoot);
        const auto cut = recut_.find(server);
        // With SIGTERM sent at 1000 ms, a round at 1010 leaves the process alone and one at 1015
        // sends SIGKILL. The stored -1 then keeps later rounds from signalling it again.
        if (cut == recut_.end()) {
            if (process.terminate())
                recut_.emplace(server, nowMs);
            else
                connections_.forget(server.pid);
        } else if (cut->second >= 0 && nowMs - cut->second >= RecutGraceMs) {
            process.forceEnd();
            cut->second = -1;
        }
    }
}

} // namespace zw::platform
