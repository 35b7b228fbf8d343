#pragma once

#include "platform/ConnectionEvents.h"
#include "platform/helper/HelperProtocol.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace zw::helper {

// An open file descriptor, closed with its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// Hands the kernel's connection events to subscribers, each over a socket of its own. The
// source is made and started for the first subscriber and destroyed (its programs detached)
// when the last one goes. One thread of its own reads the source and writes every
// subscriber without blocking: what a subscriber does not read waits in a queue of bounded
// size; beyond that its events are only counted and the count reaches it with the next
// packet it gets. A subscriber that closes its end, or that takes nothing for stuckAfter while
// its queue waits or its events are lost, is dropped.
class EventStreams {
public:
    using SourceFactory = std::function<std::unique_ptr<platform::ConnectionEventSource>()>;
    struct Limits {
        // Per subscriber, beside the socket's buffer; at least one packet (EventStream.h).
        std::size_t queueBytes = 1024 * 1024;
        std::chrono::milliseconds stuckAfter{std::chrono::seconds(30)};
        int subscribers = platform::helper::MaxEventSubscribers;
        int subscribersPerUser = platform::helper::MaxEventSubscribersPerUser;
    };
    enum class Refusal { Busy, Failed };
    struct Refused {
        Refusal why = Refusal::Failed;
        QString text;
    };
    using Subscription = std::variant<UniqueFd, Refused>;

    EventStreams(SourceFactory factory, Limits limits);
    ~EventStreams();
    EventStreams(const EventStreams&) = delete;
    EventStreams& operator=(const EventStreams&) = delete;

    // The subscriber's end of a new stream (read-only), or why there is none. Any thread.
    Subscription subscribe(std::uint32_t uid);

    int subscribers() const;
    // Milliseconds since the last subscriber went (since construction when none came); 0
    // while any is subscribed.
    qint64 idleMs() const;
    // Bytes waiting in the subscribers' queues, for the memory bound's checks.
    std::size_t queuedBytes() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Subscriber {
        UniqueFd fd;
        std::uint32_t uid = 0;
        std::deque<QByteArray> queue;
        std::size_t queued = 0;
        std::uint64_t unsentDrops = 0;                // dropped here, not yet told
        Clock::time_point lastProgress;               // the last packet sent, or the queue's first
        std::optional<Clock::time_point> losingSince; // nothing read by the subscriber since a loss
        int unread = 0;                               // in its socket when last looked at
        bool dead = false;
    };
    void run();
    void wake() const;
    // Everything below runs on the stream thread with mutex_ held.
    void deliver(const platform::ConnectionEventBatch& batch, Clock::time_point now);
    void enqueue(Subscriber& s, QByteArray packet, std::uint64_t events);
    void flush(Subscriber& s, Clock::time_point now);
    static void noteReading(Subscriber& s);
    std::unique_ptr<platform::ConnectionEventSource> removeDead(Clock::time_point now);

    SourceFactory factory_;
    Limits limits_;
    UniqueFd wakeFd_;      // an eventfd: the source has events, or the subscribers changed
    std::mutex lifecycle_; // one source at a time: made, started and destroyed under it
    mutable std::mutex mutex_;
    std::unique_ptr<platform::ConnectionEventSource> source_;
    std::vector<std::unique_ptr<Subscriber>> subscribers_;
    Clock::time_point lastLeft_;
    bool moreWaiting_ = false; // the last take was full: take again without waiting
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace zw::helper
