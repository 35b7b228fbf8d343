#include "HelperConnectionEvents.h"
#include "EventStream.h"
#include "HelperProtocol.h"

#include <QDBusUnixFileDescriptor>

#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zw::platform::helper {

namespace {

const QString SourceName = QStringLiteral("helper");

// The descriptor the reply carries, as one of our own; -1 unless it is a packet socket.
int streamDescriptor(const QDBusMessage& reply) {
    const auto passed = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().value(0));
    if (!passed.isValid())
        return -1;
    const int fd = ::fcntl(passed.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    int type = 0;
    socklen_t length = sizeof type;
    if (fd >= 0 &&
        (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

HelperConnectionEvents::HelperConnectionEvents(std::shared_ptr<HelperClient> client)
    : client_(std::move(client)), status_{false, SourceName, QStringLiteral("not started")},
      stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

HelperConnectionEvents::~HelperConnectionEvents() {
    if (reader_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(stopFd_, &one, sizeof one);
        reader_.join();
    }
    if (stopFd_ >= 0)
        ::close(stopFd_);
}

EventSourceStatus HelperConnectionEvents::start() {
    // The call is made without the events' lock, so that take() never waits for it.
    std::lock_guard starting(startMutex_);
    {
        std::lock_guard lock(mutex_);
        if (started_ && (status_.running || !ended_))
            return status_;
        started_ = true;
        ended_ = false;
    }
    // A stream that ended is asked for again; its reader has returned by now or soon will.
    if (reader_.joinable())
        reader_.join();
    // Not the common call's half minute: a user the group does not hold might be shown a
    // password dialog, and meanwhile the connection list polls.
    const QDBusMessage reply = client_->call(HelperClient::Kind::Watch,
                                             QStringLiteral("SubscribeConnectionEvents"), {}, 5000);
    std::lock_guard lock(mutex_);
    // A refusal or a failure may pass: the next start asks again.
    ended_ = true;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        if (reply.errorName() == Error::NotAuthorized)
            status_ = {false, SourceName,
                       QStringLiteral("the helper refused the connection events"),
                       EventSourceStatus::Why::HelperRefused};
        else
            status_ = {false, SourceName,
                       QStringLiteral("the helper gave no connection events: %1")
                           .arg(reply.errorMessage()),
                       EventSourceStatus::Why::HelperFailed};
        return status_;
    }
    const int fd = streamDescriptor(reply);
    if (fd < 0 || stopFd_ < 0) {
        if (fd >= 0)
            ::close(fd);
        status_ = {false, SourceName, QStringLiteral("the helper's answer held no event stream"),
                   EventSourceStatus::Why::HelperFailed};
        return status_;
    }
    status_ = {true, SourceName, {}};
    ended_ = false;
    reader_ = std::thread([this, fd] { read(fd); });
    return status_;
}

EventSourceStatus HelperConnectionEvents::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

ConnectionEventBatch HelperConnectionEvents::take(std::size_t keep) {
    std::lock_guard lock(mutex_);
    ConnectionEventBatch batch;
    const std::size_t n = std::min(keep, events_.size());
    batch.events.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        batch.events.push_back(std::move(events_.front()));
        events_.pop_front();
    }
    batch.dropped = std::exchange(dropped_, 0);
    woken_ = false;
    return batch;
}

void HelperConnectionEvents::setWakeup(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void HelperConnectionEvents::end(const QString& reason) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        status_ = {false, SourceName, reason, EventSourceStatus::Why::StreamEnded};
        ended_ = true;
        if (!woken_ && wake_) {
            woken_ = true;
            wake = wake_;
        }
    }
    // The taker learns of the end at its next take.
    if (wake)
        wake();
}

void HelperConnectionEvents::read(int fd) {
    // One byte more than any packet may have, so that a longer one shows.
    std::vector<char> buffer(stream::MaxPacketSize + 1);
    pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            end(QStringLiteral("the event stream cannot be waited for"));
            break;
        }
        if (fds[1].revents != 0)
            break;
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0) {
            end(QStringLiteral("the helper ended the event stream"));
            break;
        }
        auto batch = std::size_t(n) < buffer.size()
                         ? stream::decodePacket(buffer.data(), std::size_t(n))
                         : std::nullopt;
        if (!batch) {
            end(QStringLiteral("the helper's event stream broke its form"));
            break;
        }
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex_);
            dropped_ += batch->dropped;
            for (ConnectionEvent& e : batch->events) {
                if (events_.size() < keepAtMost)
                    events_.push_back(std::move(e));
                else
                    ++dropped_;
            }
            if (!woken_ && wake_ && (!events_.empty() || dropped_ > 0)) {
                woken_ = true;
                wake = wake_;
            }
        }
        if (wake)
            wake();
    }
    ::close(fd);
}

} // namespace zw::platform::helper
