#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace zw::platform {

// One netlink message of a datagram.
struct NetlinkMessage {
    std::uint16_t type = 0;
    std::uint16_t flags = 0;
    std::uint32_t seq = 0;
    QByteArray payload; // what follows the header
};

// The messages laid end to end in bytes; stops at the first one that does not fit.
std::vector<NetlinkMessage> splitNetlink(const QByteArray& bytes);
// The attributes (type -> value) that follow a fixed header of headerSize bytes in a
// payload. A type that occurs twice keeps its first value.
std::map<std::uint16_t, QByteArray> netlinkAttributes(const QByteArray& payload,
                                                      std::size_t headerSize);
// A request: the header (length, type, flags, sequence number) followed by the body and its
// attributes. A channel fills in its own sequence number when it sends one.
QByteArray netlinkRequest(std::uint16_t type, std::uint16_t flags, const QByteArray& body,
                          std::uint32_t seq = 0);
// Appends one attribute to a request body.
void appendAttribute(QByteArray& body, std::uint16_t type, const QByteArray& value);
// The errno of the acknowledgement of a request (0 = done), or a negative value when the bytes
// hold no acknowledgement for seq.
int netlinkAckError(const char* data, std::size_t size, std::uint32_t seq);

// A netlink socket of one protocol, closed with the object. Not for several threads.
class NetlinkChannel {
public:
    // groups: the multicast groups to receive (RTMGRP_...), 0 for none.
    explicit NetlinkChannel(int protocol, std::uint32_t groups = 0);
    ~NetlinkChannel();
    NetlinkChannel(const NetlinkChannel&) = delete;
    NetlinkChannel& operator=(const NetlinkChannel&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Sends a request made by netlinkRequest (its sequence number is filled in here) and
    // returns every message of the answer: up to NLMSG_DONE for a dump, else the first
    // answer or acknowledgement. nullopt when the kernel reports an error, the answer is
    // malformed or does not come within timeoutMs.
    std::optional<std::vector<NetlinkMessage>> ask(QByteArray request, int timeoutMs = 1000);
    // The errno of the last failed ask, send or read (0 when it timed out or the bytes were
    // malformed).
    int lastError() const { return lastError_; }

    // Sends a request made by netlinkRequest (its sequence number is filled in here) without
    // waiting for the answer; the sequence number, or nullopt when the kernel did not take it.
    std::optional<std::uint32_t> send(QByteArray request);
    // Waits at most timeoutMs for one datagram and gives its bytes as they are, in a buffer of
    // the channel that the next read overwrites, so that a parser reads them in place. nullopt
    // on time-out or error.
    std::optional<std::span<const char>> receiveRaw(int timeoutMs);

    // Waits at most timeoutMs for one datagram (of a subscribed group) and returns its
    // messages; empty on time-out. overrun is set when the kernel dropped notifications.
    std::vector<NetlinkMessage> receive(int timeoutMs, bool* overrun = nullptr);

private:
    std::optional<std::span<const char>> readDatagram(int timeoutMs, int* error);

    int fd_ = -1;
    std::uint32_t seq_ = 0;
    int lastError_ = 0;
    std::unique_ptr<char[]> buffer_; // one datagram, made on the first read
};

} // namespace zw::platform
