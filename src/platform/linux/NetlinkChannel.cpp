/*
 * Carries requests to the kernel and answers back over one non-blocking netlink socket, and builds
 * and takes apart the messages. A request gets its sequence number on sending, and that number
 * ties an answer to it. Callers either let one call do the whole exchange, or send and then read
 * raw datagrams until they have seen the end. The reads share one buffer, so a raw span holds only
 * until the next read, while split messages own their payloads.
 */
#include "NetlinkChannel.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zw::platform {
namespace {

// Large enough for the biggest datagram the kernel sends for a dump.
constexpr std::size_t DatagramSize = 64 * 1024;

} // namespace

// Walks the datagram header by header and stops at the first length that does not fit, keeping
// what came before. Each payload is a copy, so it outlives the receive buffer the bytes may point
// into.
std::vector<NetlinkMessage> splitNetlink(const QByteArray& bytes) {
    std::vector<NetlinkMessage> out;
    const std::size_t size = std::size_t(bytes.size());
    std::size_t off = 0;
    while (size - off >= sizeof(nlmsghdr)) {
        nlmsghdr h;
        std::memcpy(&h, bytes.constData() + off, sizeof h);
        if (h.nlmsg_len < sizeof(nlmsghdr) || h.nlmsg_len > size - off)
            break;
        NetlinkMessage m;
        m.type = h.nlmsg_type;
        m.flags = h.nlmsg_flags;
        m.seq = h.nlmsg_seq;
        m.payload = bytes.mid(qsizetype(off) + qsizetype(NLMSG_HDRLEN),
                              qsizetype(h.nlmsg_len - NLMSG_HDRLEN));
        out.push_back(std::move(m));
        // The last message may end unaligned at the very end: never step past it.
        off = std::min(size, off + NLMSG_ALIGN(h.nlmsg_len));
    }
    return out;
}

std::map<std::uint16_t, QByteArray> netlinkAttributes(const QByteArray& payload,
                                                      std::size_t headerSize) {
    std::map<std::uint16_t, QByteArray> out;
    const std::size_t size = std::size_t(payload.size());
    std::size_t off = std::min(size, NLMSG_ALIGN(headerSize));
    // rtattr and nlattr share one layout: 16-bit length, 16-bit type, value, padding to 4.
    while (off + 4 <= size) {
        std::uint16_t len = 0;
        std::uint16_t type = 0;
        std::memcpy(&len, payload.constData() + off, 2);
        std::memcpy(&type, payload.constData() + off + 2, 2);
        if (len < 4 || len > size - off)
            break;
        // The top two bits are flags (nested, network byte order); left in, a lookup by plain type
        // would miss.
        type &= NLA_TYPE_MASK;
        // With a repeated type the first value stays, as emplace does not replace.
        out.emplace(type, payload.mid(qsizetype(off) + 4, qsizetype(len - 4)));
        off = std::min(size, off + NLA_ALIGN(len));
    }
    return out;
}

QByteArray netlinkRequest(std::uint16_t type, std::uint16_t flags, const QByteArray& body,
                          std::uint32_t seq) {
    nlmsghdr h{};
    h.nlmsg_len = std::uint32_t(NLMSG_HDRLEN + body.size());
    h.nlmsg_type = type;
    h.nlmsg_flags = flags;
    h.nlmsg_seq = seq;
    QByteArray out(reinterpret_cast<const char*>(&h), sizeof h);
    out.append(body);
    return out;
}

void appendAttribute(QByteArray& body, std::uint16_t type, const QByteArray& value) {
    body.append(QByteArray(int(NLA_ALIGN(body.size()) - body.size()), '\0'));
    // The length counts the 4-byte header and the value but not the padding: a 1-byte value gives
    // 5 and takes up 8 bytes.
    const std::uint16_t len = std::uint16_t(4 + value.size());
    body.append(reinterpret_cast<const char*>(&len), 2);
    body.append(reinterpret_cast<const char*>(&type), 2);
    body.append(value);
    body.append(QByteArray(int(NLA_ALIGN(len) - len), '\0'));
}

// Gives 0 for an acknowledgement, a positive errno for a refusal and -1 when no complete answer to
// seq is found.
int netlinkAckError(const char* data, std::size_t size, std::uint32_t seq) {
    std::size_t off = 0;
    while (size - off >= sizeof(nlmsghdr)) {
        nlmsghdr h;
        std::memcpy(&h, data + off, sizeof h);
        if (h.nlmsg_len < sizeof(nlmsghdr) || h.nlmsg_len > size - off)
            return -1;
        if (h.nlmsg_seq == seq && h.nlmsg_type == NLMSG_ERROR &&
            h.nlmsg_len >= NLMSG_HDRLEN + sizeof(nlmsgerr)) {
            nlmsgerr e;
            std::memcpy(&e, data + off + NLMSG_HDRLEN, sizeof e);
            return -e.error;
        }
        // The last message may end unaligned at the very end: never step past it.
        off = std::min(size, off + NLMSG_ALIGN(h.nlmsg_len));
    }
    return -1;
}

NetlinkChannel::NetlinkChannel(int protocol, std::uint32_t groups) {
    fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, protocol);
    if (fd_ < 0)
        return;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = groups;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd_);
        // With -1 the sending and reading calls refuse to run and the destructor does not close
        // twice.
        fd_ = -1;
    }
}

NetlinkChannel::~NetlinkChannel() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Reads before waiting, so a datagram already queued is returned even with a timeout of 0. On
// nullopt, *error is 0 for a timeout and an errno otherwise.
std::optional<std::span<const char>> NetlinkChannel::readDatagram(int timeoutMs, int* error) {
    QDeadlineTimer deadline(timeoutMs);
    if (!buffer_)
        buffer_ = std::make_unique<char[]>(DatagramSize);
    for (;;) {
        const ssize_t n = ::recv(fd_, buffer_.get(), DatagramSize, 0);
        if (n > 0)
            return std::span<const char>(buffer_.get(), std::size_t(n));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            *error = errno;
            return std::nullopt;
        }
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            *error = 0;
            return std::nullopt;
        }
        // Unless poll itself fails, the loop goes back to recv, which decides; a timeout of -1
        // arrives here as -1 and waits without limit.
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left));
        if (r < 0 && errno != EINTR) {
            *error = errno;
            return std::nullopt;
        }
    }
}

std::optional<std::uint32_t> NetlinkChannel::send(QByteArray request) {
    lastError_ = 0;
    if (fd_ < 0 || std::size_t(request.size()) < sizeof(nlmsghdr)) {
        lastError_ = EBADF;
        return std::nullopt;
    }
    // 0 is skipped when the counter wraps (4294967295 is followed by 1), so no request carries it.
    const std::uint32_t seq = ++seq_ == 0 ? ++seq_ : seq_;
    nlmsghdr h;
    std::memcpy(&h, request.constData(), sizeof h);
    h.nlmsg_seq = seq;
    std::memcpy(request.data(), &h, sizeof h);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, request.constData(), std::size_t(request.size()), 0,
                 reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) != request.size()) {
        lastError_ = errno;
        return std::nullopt;
    }
    return seq;
}

// Hands out the datagram unparsed and unmatched: the caller compares sequence numbers itself and
// finishes with the span before the next read. A timeout leaves lastError_ at 0.
std::optional<std::span<const char>> NetlinkChannel::receiveRaw(int timeoutMs) {
    if (fd_ < 0) {
        lastError_ = EBADF;
        return std::nullopt;
    }
    int error = 0;
    auto datagram = readDatagram(timeoutMs, &error);
    lastError_ = datagram ? 0 : error;
    return datagram;
}

// A dump is collected until NLMSG_DONE; another request ends with its first matching message, be
// it data, acknowledgement or error. The timeout covers the whole exchange, not each datagram.
std::optional<std::vector<NetlinkMessage>> NetlinkChannel::ask(QByteArray request, int timeoutMs) {
    bool dump = false;
    if (std::size_t(request.size()) >= sizeof(nlmsghdr)) {
        nlmsghdr h;
        std::memcpy(&h, request.constData(), sizeof h);
        // NLM_F_DUMP is two bits (0x300), so a request with just one of them is not taken for a
        // dump.
        dump = (h.nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
    }
    const auto sent = send(std::move(request));
    if (!sent)
        return std::nullopt;
    const std::uint32_t seq = *sent;
    QDeadlineTimer deadline(timeoutMs);
    std::vector<NetlinkMessage> answer;
    for (;;) {
        int error = 0;
        const auto datagram = readDatagram(int(deadline.remainingTime()), &error);
        if (!datagram) {
            lastError_ = error;
            return std::nullopt;
        }
        for (NetlinkMessage& m :
             splitNetlink(QByteArray::fromRawData(datagram->data(), qsizetype(datagram->size())))) {
            if (m.seq != seq)
                continue; // a notification, or a late answer to an earlier request
            if (m.type == NLMSG_ERROR) {
                int err = 0;
                if (m.payload.size() >= int(sizeof err))
                    std::memcpy(&err, m.payload.constData(), sizeof err);
                if (err == 0 && !dump)
                    return answer; // a plain acknowledgement
                // The kernel sends a negative errno: -1 (EPERM) is kept as 1. EIO stands in where
                // no negative number came.
                lastError_ = err < 0 ? -err : EIO;
                return std::nullopt;
            }
            if (m.type == NLMSG_DONE)
                return answer;
            answer.push_back(std::move(m));
            if (!dump)
                return answer;
        }
    }
}

// An empty result can mean a timeout, a failure or a channel that never opened; only ENOBUFS, the
// kernel having dropped messages because the socket's buffer was full, sets overrun. lastError_ is
// left alone.
std::vector<NetlinkMessage> NetlinkChannel::receive(int timeoutMs, bool* overrun) {
    if (overrun)
        *overrun = false;
    if (fd_ < 0)
        return {};
    int error = 0;
    const auto datagram = readDatagram(timeoutMs, &error);
    if (!datagram) {
        if (overrun && error == ENOBUFS)
            *overrun = true;
        return {};
    }
    return splitNetlink(QByteArray::fromRawData(datagram->data(), qsizetype(datagram->size())));
}

} // namespace zw::platform
