/*
 * Links client addresses to the server processes that serve them by way of socket inodes. A
 * sock_diag dump gives the inode of each established connection on the chosen ports, and the
 * descriptor links under procRoot tell which child holds that inode. serving() ties this together:
 * it refreshes sockets_ through readSockets when needed, picks the inodes of the wanted addresses,
 * then goes through the children of the main processes. Ports and main processes have to be set
 * before it can find anything. anyEstablished is the stateless variant, which needs only the dump.
 */
#include "ServerConnections.h"
#include "InetDiagDump.h"
#include "InetDiagFilter.h"
#include "ServerProcess.h"

#include <QDir>
#include <QFile>

#include <cstring>

#include <cstdlib>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zw::platform {
namespace {

// Drops blanks and tabs and lowers ASCII letters, so "SMB Ports" and "smbports" both become
// "smbports".
QByteArray normalizedName(const QByteArray& name) {
    QByteArray out;
    for (char c : name)
        if (c != ' ' && c != '\t')
            out += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

} // namespace

std::set<std::uint16_t> sambaPorts(const QByteArray& configText) {
    // The two standard ports stay in the set even when the text names others, so the result is
    // never empty.
    std::set<std::uint16_t> ports{445, 139};
    bool global = true; // parameters before any section belong to [global]
    for (QByteArray line : configText.split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            const QByteArray section = normalizedName(line.mid(1, line.indexOf(']') - 1));
            global = section == "global";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (!global || eq < 0 || normalizedName(line.left(eq)) != "smbports")
            continue;
        // Commas become blanks after the text was simplified, so "445, 1445" splits into 445, an
        // empty word and 1445; the empty word fails the conversion and is passed over.
        for (const QByteArray& word : line.mid(eq + 1).simplified().replace(',', ' ').split(' ')) {
            bool ok = false;
            const uint port = word.toUInt(&ok);
            if (ok && port > 0 && port < 65536)
                ports.insert(std::uint16_t(port));
        }
    }
    return ports;
}

QByteArray establishedDumpRequest(int family, const QByteArray& filter) {
    inet_diag_req_v2 req{};
    req.sdiag_family = std::uint8_t(family);
    req.sdiag_protocol = IPPROTO_TCP;
    // The field is a bit mask with one bit per TCP state, hence the shift.
    req.idiag_states = 1u << TCP_ESTABLISHED;
    return sockDiagRequest(SOCK_DIAG_BY_FAMILY, NLM_F_REQUEST | NLM_F_DUMP, req, filter);
}

void parseEstablished(const std::vector<NetlinkMessage>& messages,
                      const std::set<std::uint16_t>& ports, std::vector<EstablishedSocket>& out) {
    for (const NetlinkMessage& m : messages) {
        if (m.type != SOCK_DIAG_BY_FAMILY || std::size_t(m.payload.size()) < sizeof(inet_diag_msg))
            continue;
        inet_diag_msg msg{};
        std::memcpy(&msg, m.payload.constData(), sizeof msg);
        if (msg.idiag_state != TCP_ESTABLISHED)
            continue;
        EstablishedSocket s;
        // Ports arrive in network byte order, while the set of ports holds host order.
        s.localPort = ntohs(msg.id.idiag_sport);
        if (!ports.count(s.localPort))
            continue;
        if (msg.idiag_family == AF_INET) {
            s.remote[10] = s.remote[11] = 0xFF;
            std::memcpy(s.remote.data() + 12, &msg.id.idiag_dst[0], 4);
        } else if (msg.idiag_family == AF_INET6) {
            std::memcpy(s.remote.data(), msg.id.idiag_dst, 16);
        } else {
            continue;
        }
        s.inode = msg.idiag_inode;
        out.push_back(s);
    }
}

// A netlink socket stays bound to the network namespace it was created in. The thread therefore
// enters the target only to create the channel and goes back at once; the channel keeps answering
// for the target afterwards.
std::unique_ptr<NetlinkChannel> diagChannelFor(const QString& procRoot, int pid, bool mustEnter) {
    const QByteArray target = QStringLiteral("%1/%2/ns/net").arg(procRoot).arg(pid).toLocal8Bit();
    struct stat theirs{}, ours{};
    const int targetFd = ::open(target.constData(), O_RDONLY | O_CLOEXEC);
    // Network namespaces belong to threads, so the calling thread's own entry is opened, not that
    // of the process. This descriptor is also the way back after setns.
    const int ownFd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const bool known = targetFd >= 0 && ownFd >= 0 && ::fstat(targetFd, &theirs) == 0 &&
                       ::fstat(ownFd, &ours) == 0;
    const bool other = known && theirs.st_ino != ours.st_ino;
    std::unique_ptr<NetlinkChannel> channel;
    if (other && ::setns(targetFd, CLONE_NEWNET) == 0) {
        channel = std::make_unique<NetlinkChannel>(NETLINK_SOCK_DIAG);
        if (::setns(ownFd, CLONE_NEWNET) != 0)
            std::abort(); // a thread left in another namespace would misdirect all it does
    } else if (!mustEnter || (known && !other)) {
        // Reached when the namespaces are the same, could not be compared, or the target could not
        // be entered. With mustEnter only the first case gives a channel; without it there is
        // always one, so the result is never null.
        channel = std::make_unique<NetlinkChannel>(NETLINK_SOCK_DIAG);
    }
    if (targetFd >= 0)
        ::close(targetFd);
    if (ownFd >= 0)
        ::close(ownFd);
    return channel;
}

// One namespace that cannot be looked at or asked ends the search with nullopt, so false means
// that every table was read and held nothing. A hit returns true at once, without reading the
// rest.
std::optional<bool> anyEstablished(const std::set<std::uint16_t>& ports, const QString& procRoot,
                                   const std::set<int>& pids) {
    // One table per namespace: processes that share one are asked for once.
    std::set<std::pair<dev_t, ino_t>> asked;
    std::vector<int> targets;
    for (int pid : pids) {
        struct stat st{};
        const QByteArray path = QStringLiteral("%1/%2/ns/net").arg(procRoot).arg(pid).toLocal8Bit();
        if (::stat(path.constData(), &st) != 0)
            return std::nullopt;
        if (asked.insert({st.st_dev, st.st_ino}).second)
            targets.push_back(pid);
    }
    // Pid 0 stands for this thread's own namespace and is used only when no process was given.
    if (pids.empty())
        targets.push_back(0);
    const QByteArray filter = inetDiagPortAndRemoteFilter(ports, {});
    std::vector<EstablishedSocket> found;
    for (int pid : targets) {
        const auto channel = pid == 0 ? std::make_unique<NetlinkChannel>(NETLINK_SOCK_DIAG)
                                      : diagChannelFor(procRoot, pid, true);
        if (!channel || !channel->valid())
            return std::nullopt;
        for (int family : {AF_INET, AF_INET6}) {
            const auto answer = channel->ask(establishedDumpRequest(family, filter), 200);
            if (!answer)
                return std::nullopt;
            parseEstablished(*answer, ports, found);
            if (!found.empty())
                return true;
        }
    }
    return false;
}

ServerConnections::ServerConnections(Options options) : options_(std::move(options)) {}

ServerConnections::~ServerConnections() = default;

// Needs at least one main process, as it takes the first of mains_ without a check; serving()
// makes sure of that. The channel is kept between rounds and made anew when it failed or when the
// lowest main pid changed.
bool ServerConnections::readSockets(const std::set<NetAddress>& addresses) {
    if (!channel_ || !channel_->valid() || channelMain_ != *mains_.begin()) {
        channel_ = diagChannelFor(options_.procRoot, *mains_.begin(), false);
        channelMain_ = *mains_.begin();
    }
    if (!channel_->valid())
        return false;
    // Cleared before the dumps, because parseEstablished appends and both families end up in the
    // same list.
    sockets_.clear();
    bool any = false;
    // The kernel leaves out all but the few sockets that matter, so a round costs little
    // however many connections the machine holds.
    const QByteArray filter = inetDiagPortAndRemoteFilter(ports_, addresses);
    for (int family : {AF_INET, AF_INET6}) {
        const auto answer = channel_->ask(establishedDumpRequest(family, filter), 200);
        if (!answer) {
            // A half-read dump would confuse the next one: the next round starts on a fresh
            // socket, and this one reports nothing rather than half a table.
            channel_.reset();
            return false;
        }
        any = true;
        parseEstablished(*answer, ports_, sockets_);
    }
    return any;
}

// An unreadable children file counts as no children.
std::vector<int> ServerConnections::childrenOf(int pid) const {
    return childProcesses(options_.procRoot, pid).value_or(std::vector<int>{});
}

std::vector<ServerConnections::Server>
ServerConnections::serving(const std::set<NetAddress>& addresses, int minAgeMs) {
    std::vector<Server> out;
    if (addresses.empty() || mains_.empty())
        return out;
    const std::int64_t now = monotonicMs();
    // With the default of 2, a call 1 ms after the last read for the same addresses uses sockets_
    // again, while a call for other addresses reads anew whatever the time.
    if (now - readAtMs_ >= minAgeMs || addresses != readFor_) {
        // A failed read leaves readAtMs_ and readFor_ as they were, so the next call for these
        // addresses asks again.
        if (!readSockets(addresses))
            return out;
        readAtMs_ = now;
        readFor_ = addresses;
    }
    std::set<std::uint64_t> wanted;
    for (const EstablishedSocket& s : sockets_)
        if (addresses.count(s.remote))
            wanted.insert(s.inode);
    if (wanted.empty())
        return out;

    std::set<int> alive;
    for (int main : mains_) {
        for (int pid : childrenOf(main)) {
            alive.insert(pid);
            auto it = children_.find(pid);
            if (it == children_.end()) {
                // A child that ended since the list was read has no start time; it is not cached.
                const auto started = processStartTicks(options_.procRoot, pid);
                if (!started)
                    continue;
                // A child not seen before: its client socket was accepted before the fork, so
                // one look at its descriptors finds it for the rest of its life.
                Child c;
                c.startTicks = *started;
                // Children that run something else are cached as well, with server false, so their
                // descriptors are not listed in later rounds.
                c.server = runsExecutable(options_.procRoot, pid, options_.serverExecutable);
                if (c.server) {
                    const QString fdDir =
                        QStringLiteral("%1/%2/fd").arg(options_.procRoot).arg(pid);
                    // A descriptor that is a socket counts as neither a regular file nor a
                    // directory; without QDir::System it would be missing from the list.
                    const QStringList fds = QDir(fdDir).entryList(QDir::Files | QDir::System);
                    for (const QString& fd : fds) {
                        const QByteArray path = (fdDir + QLatin1Char('/') + fd).toLocal8Bit();
                        char link[64];
                        const ssize_t n = ::readlink(path.constData(), link, sizeof link - 1);
                        // A socket's link reads like "socket:[48213]". Eight bytes are the prefix,
                        // and at least a digit and the bracket must follow, so anything up to 9
                        // bytes is no match. The number is then read from offset 8 and ends at the
                        // bracket.
                        if (n <= 9 || std::memcmp(link, "socket:[", 8) != 0)
                            continue;
                        link[n] = 0;
                        c.inodes.insert(std::strtoull(link + 8, nullptr, 10));
                    }
                }
                it = children_.emplace(pid, std::move(c)).first;
            }
            if (!it->second.server)
                continue;
            for (std::uint64_t inode : it->second.inodes)
                if (wanted.count(inode)) {
                    // The start time goes along because the kernel may later give the same pid to
                    // another process. Leaving the loop here lists a child once even if it holds
                    // several wanted sockets.
                    out.push_back({pid, it->second.startTicks});
                    break;
                }
        }
    }
    // Children that ended are forgotten.
    for (auto it = children_.begin(); it != children_.end();)
        it = alive.count(it->first) ? std::next(it) : children_.erase(it);
    return out;
}

// If the pid still shows up among the children, serving() looks at its start time and descriptors
// again.
void ServerConnections::forget(int pid) {
    children_.erase(pid);
}

} // namespace zw::platform
