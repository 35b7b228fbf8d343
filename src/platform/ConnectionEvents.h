#pragma once

#include "TcpTableSource.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zw::platform {

// What happened to a connection, as the kernel told it when it happened.
enum class ConnectionEventKind : std::uint8_t {
    Connecting, // an outgoing TCP connect() began (in the process's own context)
    Connected,  // an outgoing TCP connection was established
    Accepted,   // an incoming TCP connection was established (no process context: pid 0)
    Failed,     // an outgoing TCP connection ended before it was established (refused, timed out)
    Closed,     // an established TCP connection closed
    Datagram,   // a UDP socket connected or sent to a new destination
};

// One event. The row holds the tuple, family, protocol, cookie and uid (inode 0; state the
// TCP state after the change, Established for a datagram).
struct ConnectionEvent {
    ConnectionEventKind kind = ConnectionEventKind::Connecting;
    TcpTableRow row;
    std::uint32_t pid = 0;         // the process (thread group) that made it; 0 when not known
    std::uint64_t netnsCookie = 0; // the network namespace it happened in; 0 when not known
    QString comm;                  // the process's short name (at most 15 bytes)
    QString programPath;           // the program file the process ran; empty when not known
    std::uint64_t monotonicNs = 0; // when (CLOCK_MONOTONIC)
    std::uint64_t lifetimeNs = 0;  // Failed and Closed of an outgoing one: since Connecting
    bool operator==(const ConnectionEvent&) const = default;
};

// The events gathered since the last take; those beyond the number kept, or lost on the way
// (a full kernel ring, a subscriber that fell behind), only counted.
struct ConnectionEventBatch {
    std::vector<ConnectionEvent> events;
    std::uint64_t dropped = 0;
};

// Which source tells the connection list what happens, and why.
struct EventSourceStatus {
    // What keeps the events from running, for the words the user reads; the reason has the
    // details.
    enum class Why : std::uint8_t {
        Other,         // a failure the reason tells
        TurnedOff,     // the user chose the poll
        NotPrivileged, // neither root nor a helper that would stream them
        KernelLacks,   // this kernel or build cannot run the programs
        HelperRefused, // the helper refused the caller
        HelperFailed,  // the helper gave no stream
        StreamEnded,   // a stream that ran ended
    };
    bool running = false;
    QString source; // "ebpf", "helper" (the helper's eBPF stream) or "poll"
    QString reason; // why not running; empty while running
    Why why = Why::Other;
};

// The user chose the poll alone: ZELKWATCH_NO_EBPF set to anything but "0" (what --no-ebpf
// sets).
inline bool connectionEventsTurnedOff() {
    const QString v = qEnvironmentVariable("ZELKWATCH_NO_EBPF");
    return !v.isEmpty() && v != QLatin1String("0");
}

// Why a platform without a source of connection events polls.
inline EventSourceStatus withoutConnectionEvents() {
    if (connectionEventsTurnedOff())
        return {false, QStringLiteral("poll"),
                QStringLiteral("turned off (--no-ebpf or ZELKWATCH_NO_EBPF=1)"),
                EventSourceStatus::Why::TurnedOff};
    return {false, QStringLiteral("poll"), QStringLiteral("not running as root"),
            EventSourceStatus::Why::NotPrivileged};
}

// Connection events as they happen. start() loads what it needs and starts a reader of its
// own; it may take a while (a bus call), so callers run it off the UI thread. take() and
// status() never block and are safe from any thread.
class ConnectionEventSource {
public:
    virtual ~ConnectionEventSource() = default;
    // Starts the source; while it runs, calling it again only tells the same. A source whose
    // stream ended tries again.
    virtual EventSourceStatus start() = 0;
    // What the source says now: running from a successful start until its stream ends; the
    // end calls the wakeup, so the taker learns of it.
    virtual EventSourceStatus status() const = 0;
    // At most keep events, oldest first.
    virtual ConnectionEventBatch take(std::size_t keep) = 0;
    // Called on the reader's thread when events wait after a take (once until the next
    // take), so the taker sleeps while nothing happens. Set before start().
    virtual void setWakeup(std::function<void()> wake) = 0;
    // Only the connections of this network namespace (its cookie) are wanted; 0: those of
    // every namespace. A source that can leaves the others out where they arise, so that a
    // busy container costs nothing; one that cannot tells them all. Never blocks.
    virtual void keepOnlyNamespace(std::uint64_t netnsCookie) { (void)netnsCookie; }
};

} // namespace zw::platform
