#pragma once

#include "ServerConnections.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace zw::platform {

// The cut of queued clients, on a thread of its own so that the caller (a 10 ms timer on the
// UI thread) never waits for the socket table or /proc. A round signals the serving processes
// the latest enumeration named, then ends the server processes of connections the clients'
// addresses have made since (ServerConnections): SIGTERM at once, SIGKILL to one still there
// RecutGraceMs later. At most one round runs at a time; requests made while it runs are merged
// into the next one. The destructor waits for a round under way and runs no other.
class ServerRecut {
public:
    using Server = ServerConnections::Server;
    struct Options {
        QString procRoot = QStringLiteral("/proc");
        QString serverExecutable = QStringLiteral("smbd");
        // Called on the worker as each round begins (tests slow a round down with it).
        std::function<void()> roundStarting;
    };
    explicit ServerRecut(Options options);
    ~ServerRecut();
    ServerRecut(const ServerRecut&) = delete;
    ServerRecut& operator=(const ServerRecut&) = delete;

    // What an enumeration found: Samba's ports and the main server processes. Taken up by the
    // next round, which also forgets re-cut processes that have ended.
    void configure(std::set<std::uint16_t> ports, std::set<int> mains);
    // Asks for a round: SIGTERM to the given servers, and the re-cut of connections from the
    // addresses. Returns at once.
    void request(std::vector<Server> servers, const std::set<NetAddress>& addresses);

    // Rounds run so far, for tests.
    int rounds() const;

private:
    struct Work {
        std::vector<Server> servers;
        std::set<NetAddress> addresses;
    };
    struct Config {
        std::set<std::uint16_t> ports;
        std::set<int> mains;
    };
    void loop();
    void round(const Work& work);

    const Options options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool pending_ = false;
    Work work_;
    std::optional<Config> config_;
    int rounds_ = 0;
    std::thread thread_; // started by the first request

    // The worker's own, never touched by another thread.
    ServerConnections connections_;
    // Processes of connections made since the enumeration, with the time of their SIGTERM
    // (monotonic ms; -1 once SIGKILL followed).
    std::map<Server, std::int64_t> recut_;
    static constexpr std::int64_t RecutGraceMs = 15;
};

} // namespace zw::platform
