/*
 * Fans batches of connection events out to subscribers over socket pairs, with one thread doing
 * the taking and sending. subscribe() starts the source when there is none, keeps the writing end
 * and returns the reading one. run() sleeps in poll() until the eventfd, a socket or a timeout
 * wakes it, then takes a batch, which deliver() encodes once and puts through enqueue() and
 * flush() for each subscriber. mutex_ guards the shared state; lifecycle_ is taken before it and
 * also covers making and destroying the source.
 */
#include "EventStreams.h"

#include "platform/helper/EventStream.h"

#include <cerrno>
#include <cstring>

#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zw::helper {

using namespace zw::platform;
namespace stream = zw::platform::helper::stream;

namespace {

// The most events taken from the source at once.
constexpr std::size_t TakeAtOnce = 4096;
// The kernel's own buffer of each stream, beside the queue.
constexpr int SocketBuffer = 256 * 1024;

std::uint64_t field64(const QByteArray& packet, std::size_t offset) {
    std::uint64_t v = 0;
    // Copied rather than cast, since the offset need not be aligned for 64 bits. The packet must
    // hold at least offset + 8 bytes.
    std::memcpy(&v, packet.constData() + offset, sizeof v);
    return v;
}

// Bytes of the socket the subscriber has not read yet, as the kernel counts them.
int unreadIn(int fd) {
    int n = 0;
    return ::ioctl(fd, SIOCOUTQ, &n) == 0 ? n : 0;
}

// The event count is the 32-bit field right behind the 64-bit dropped count, hence the 8.
std::uint32_t eventsIn(const QByteArray& packet) {
    std::uint32_t v = 0;
    std::memcpy(&v, packet.constData() + stream::DroppedOffset + 8, sizeof v);
    return v;
}

} // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

EventStreams::EventStreams(SourceFactory factory, Limits limits)
    : factory_(std::move(factory)), limits_(limits),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), lastLeft_(Clock::now()) {
    // Started in the body, when every member that run() uses has been constructed.
    thread_ = std::thread([this] { run(); });
}

EventStreams::~EventStreams() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // With no subscribers the thread waits in poll() without a timeout, so join() would hang
    // without this write. stopping_ is set first, so the woken thread sees it.
    wake();
    thread_.join();
    std::lock_guard life(lifecycle_);
    std::unique_ptr<ConnectionEventSource> source;
    {
        std::lock_guard lock(mutex_);
        subscribers_.clear();
        // Moved out so that the source is destroyed after mutex_ is released but while lifecycle_
        // is still held; wakeFd_, which its wakeup writes to, still exists then.
        source = std::move(source_);
    }
}

void EventStreams::wake() const {
    const std::uint64_t one = 1;
    // An eventfd adds up its writes, so several wakes before the thread looks cost one read. A
    // write that fails because the counter is full loses nothing: the descriptor is readable
    // already.
    [[maybe_unused]] const auto n = ::write(wakeFd_.get(), &one, sizeof one);
}

int EventStreams::subscribers() const {
    std::lock_guard lock(mutex_);
    return int(subscribers_.size());
}

qint64 EventStreams::idleMs() const {
    std::lock_guard lock(mutex_);
    if (!subscribers_.empty())
        return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastLeft_).count();
}

std::size_t EventStreams::queuedBytes() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& s : subscribers_)
        n += s->queued;
    return n;
}

EventStreams::Subscription EventStreams::subscribe(std::uint32_t uid) {
    std::lock_guard life(lifecycle_);
    std::lock_guard lock(mutex_);
    if (stopping_)
        return Refused{Refusal::Failed, QStringLiteral("the helper is ending")};
    int mine = 0;
    for (const auto& s : subscribers_)
        mine += s->uid == uid ? 1 : 0;
    if (int(subscribers_.size()) >= limits_.subscribers || mine >= limits_.subscribersPerUser)
        return Refused{Refusal::Busy, QStringLiteral("too many event streams are open")};
    if (!source_) {
        std::unique_ptr<ConnectionEventSource> source = factory_ ? factory_() : nullptr;
        if (!source)
            return Refused{Refusal::Failed,
                           QStringLiteral("this helper has no kernel event source")};
        // Set before start(), so that the first event can already wake the thread. wake() takes no
        // lock and may therefore be called while this function holds both mutexes.
        source->setWakeup([this] { wake(); });
        const EventSourceStatus status = source->start();
        if (!status.running)
            return Refused{Refusal::Failed,
                           status.reason.isEmpty()
                               ? QStringLiteral("the kernel event source did not start")
                               : status.reason};
        source_ = std::move(source);
    }
    int pair[2] = {-1, -1};
    // SOCK_SEQPACKET keeps packet boundaries: one send() is one packet for the reader, taken whole
    // or not at all.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return Refused{Refusal::Failed, QStringLiteral("no socket for the stream: %1")
                                            .arg(QString::fromLocal8Bit(std::strerror(errno)))};
    UniqueFd ours(pair[0]);
    UniqueFd theirs(pair[1]);
    // Only the helper writes.
    ::shutdown(theirs.get(), SHUT_WR);
    ::shutdown(ours.get(), SHUT_RD);
    ::setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &SocketBuffer, sizeof SocketBuffer);
    auto s = std::make_unique<Subscriber>();
    s->fd = std::move(ours);
    s->uid = uid;
    s->lastProgress = Clock::now();
    subscribers_.push_back(std::move(s));
    // The thread may be in poll() with a descriptor list from before this subscriber; waking it
    // makes it build a new one.
    wake();
    return theirs;
}

// Queues a packet or, when it would pass the limit, only counts its loss. With a limit of 1000
// bytes and 900 queued, a 200-byte packet of 20 events that already reports 5 dropped adds 25 to
// unsentDrops. The next packet that fits carries the 25 and resets the count.
void EventStreams::enqueue(Subscriber& s, QByteArray packet, std::uint64_t events) {
    if (s.queued + std::size_t(packet.size()) > limits_.queueBytes) {
        s.unsentDrops += events + field64(packet, stream::DroppedOffset);
        // Only the first loss sets the time; later ones must not push the stuckAfter deadline
        // back.
        if (!s.losingSince)
            s.losingSince = Clock::now();
        return;
    }
    if (s.unsentDrops > 0) {
        stream::addDropped(packet, s.unsentDrops);
        s.unsentDrops = 0;
    }
    // An empty queue had nothing to send, so the stuck time counts from this packet and not from
    // the last one sent.
    if (s.queue.empty())
        s.lastProgress = Clock::now();
    s.queued += std::size_t(packet.size());
    s.queue.push_back(std::move(packet));
}

void EventStreams::noteReading(Subscriber& s) {
    // A packet that fits in the socket is not taken yet: only the subscriber's reading ends a
    // loss, so that one which stopped reading is dropped even when later packets still fit.
    const int unread = unreadIn(s.fd.get());
    // A smaller count than last time means the subscriber has read: from 3000 to 1000 ends the
    // loss, while 3000 again does not. flush() stores the level after its own sends, so that those
    // do not hide a later read.
    if (unread < s.unread)
        s.losingSince.reset();
    s.unread = unread;
}

void EventStreams::deliver(const ConnectionEventBatch& batch, Clock::time_point now) {
    const std::vector<QByteArray> packets = stream::encodePackets(batch);
    // Reading done before these packets must not end a loss among them.
    for (const auto& s : subscribers_)
        noteReading(*s);
    // Each packet goes to the socket at once where it can: the queue holds only what the
    // socket's buffer could not.
    for (const auto& s : subscribers_)
        for (const QByteArray& p : packets) {
            enqueue(*s, p, eventsIn(p));
            // Flushed after each packet, because a large batch queued as a whole could pass
            // queueBytes while the socket still had room.
            flush(*s, now);
        }
}

void EventStreams::flush(Subscriber& s, Clock::time_point now) {
    noteReading(s);
    while (!s.dead) {
        if (s.queue.empty()) {
            if (s.unsentDrops == 0)
                break;
            // Drops only: told by a packet of their own once the queue is empty.
            QByteArray told = stream::encodePackets({{}, s.unsentDrops}).front();
            s.unsentDrops = 0;
            s.queued += std::size_t(told.size());
            s.queue.push_back(std::move(told));
        }
        const QByteArray& p = s.queue.front();
        const ssize_t n =
            ::send(s.fd.get(), p.constData(), std::size_t(p.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        // EINTR tries again. A full socket leaves the packet at the front until POLLOUT or the
        // next round. Other errors, such as EPIPE from a closed end, mark the subscriber dead;
        // MSG_NOSIGNAL keeps that one from raising SIGPIPE.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                s.dead = true;
            break;
        }
        s.queued -= std::size_t(p.size());
        s.queue.pop_front();
        s.lastProgress = now;
    }
    s.unread = unreadIn(s.fd.get());
    if ((!s.queue.empty() && now - s.lastProgress > limits_.stuckAfter) ||
        (s.losingSince && now - *s.losingSince > limits_.stuckAfter))
        s.dead = true;
}

// Returns the source once nobody is subscribed, leaving source_ null so that the next subscribe()
// makes a new one. The caller destroys it, after letting go of mutex_. lastLeft_ moves only when
// this call removed the last subscriber, or idleMs() would start over each round.
std::unique_ptr<ConnectionEventSource> EventStreams::removeDead(Clock::time_point now) {
    const auto before = subscribers_.size();
    std::erase_if(subscribers_, [](const auto& s) { return s->dead; });
    if (subscribers_.empty() && before > 0)
        lastLeft_ = now;
    if (subscribers_.empty())
        return std::move(source_);
    return nullptr;
}

void EventStreams::run() {
    std::vector<pollfd> fds;
    for (;;) {
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            // Without subscribers nothing is due; with them, the stuck ones are looked for.
            if (!subscribers_.empty())
                timeoutMs = 1000;
            fds.assign(1, pollfd{wakeFd_.get(), POLLIN, 0});
            // fds[i] belongs to subscribers_[i - 1], as fds[0] is the eventfd. With an empty queue
            // no event is asked for, yet poll() still reports POLLHUP and POLLERR.
            for (const auto& s : subscribers_)
                fds.push_back(pollfd{s->fd.get(), short(s->queue.empty() ? 0 : POLLOUT), 0});
            if (moreWaiting_)
                timeoutMs = 0;
        }
        if (::poll(fds.data(), nfds_t(fds.size()), timeoutMs) < 0 && errno != EINTR)
            return;
        // The counter is cleared before the source is read: an event that comes after take()
        // writes again and ends the next poll().
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto n = ::read(wakeFd_.get(), &count, sizeof count);
        }
        // Held until an ended source is destroyed, so that a new subscriber's source is
        // made only after the old one has detached.
        std::lock_guard life(lifecycle_);
        std::unique_ptr<ConnectionEventSource> ended;
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                return;
            const auto now = Clock::now();
            // Subscribers are only added at the end between the poll and here.
            for (std::size_t i = 1; i < fds.size(); ++i)
                if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL))
                    subscribers_[i - 1]->dead = true;
            moreWaiting_ = false;
            if (source_) {
                const ConnectionEventBatch batch = source_->take(TakeAtOnce);
                moreWaiting_ = batch.events.size() == TakeAtOnce;
                if (!batch.events.empty() || batch.dropped > 0)
                    deliver(batch, now);
            }
            // Reaches the subscribers that got nothing in this round too, to send what waits and
            // to check for stuckAfter.
            for (const auto& s : subscribers_)
                flush(*s, now);
            ended = removeDead(now);
        }
        ended.reset();
    }
}

} // namespace zw::helper
