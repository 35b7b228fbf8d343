#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace zw::platform {

// Whether any client can be connected to the servers of one executable and one configuration
// (the servers whose sessions smbstatus reports with that configuration), asked at every tick
// for next to nothing when none is:
// - the main server processes (those whose parent is not a server) are remembered by pid and
//   start time, and /proc is looked through again only when one of them is gone or a process
//   has been started since the last look (the last pid given out, in /proc/loadavg);
// - with no server running, no client can be connected, and nothing more is asked;
// - the server forks a child for each connection it accepts, so while the children of the
//   main processes are the ones seen when the kernel last showed no connection, there is
//   still none; otherwise the kernel's table of established sockets on Samba's ports is read
//   in the servers' network namespaces.
// Not for several threads.
class ClientPresence {
public:
    // configFile: the configuration smbstatus is given; empty: Samba's default.
    ClientPresence(QString procRoot, QString executable, const QString& configFile = {});

    // false: no client can be connected; nullopt when the kernel's table cannot be read.
    std::optional<bool> anyClient(const std::set<std::uint16_t>& ports);

    // Passes over /proc and table reads so far (for tests).
    int scans() const { return scans_; }
    int tableReads() const { return tableReads_; }

private:
    // The main processes, looked for again when one has gone or any process has started since.
    std::set<int> mains();
    // The main processes with their children, as one comparable value; nullopt when a
    // children file cannot be read.
    std::optional<std::vector<std::int64_t>> family(const std::set<int>& mains) const;

    QString procRoot_;
    QString executable_;
    QString configFile_;
    std::map<int, std::uint64_t> mains_; // pid -> start time
    std::optional<long> scannedAtPid_;   // the last pid given out when /proc was looked through
    std::set<std::uint16_t> quietPorts_;
    std::optional<std::vector<std::int64_t>> quietFamily_; // when the table last showed none
    int scans_ = 0;
    int tableReads_ = 0;
};

} // namespace zw::platform
