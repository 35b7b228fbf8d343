#pragma once

#include "HelperClient.h"

#include "platform/ConnectionEvents.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zw::platform::helper {

// The kernel's connection events as the helper streams them, for a user who cannot load the
// kernel's programs. start() asks the helper for a stream (a call that waits a few seconds
// at most) and reads it on a thread of its own; every packet is checked before it is
// believed, and a stream that breaks the form is closed. What waits untaken beyond
// keepAtMost events is only counted.
class HelperConnectionEvents : public ConnectionEventSource {
public:
    explicit HelperConnectionEvents(std::shared_ptr<HelperClient> client);
    ~HelperConnectionEvents() override;
    HelperConnectionEvents(const HelperConnectionEvents&) = delete;
    HelperConnectionEvents& operator=(const HelperConnectionEvents&) = delete;

    // Not running once the helper ends the stream or refuses it; the reason says why. A
    // later start asks the helper again.
    EventSourceStatus start() override;
    EventSourceStatus status() const override;
    ConnectionEventBatch take(std::size_t keep) override;
    void setWakeup(std::function<void()> wake) override;

    // Set before start().
    std::size_t keepAtMost = 65536;

private:
    void read(int fd);
    void end(const QString& reason);

    std::shared_ptr<HelperClient> client_;
    std::mutex startMutex_;
    mutable std::mutex mutex_;
    bool started_ = false;
    bool ended_ = false; // the last start failed, or its stream ended
    EventSourceStatus status_;
    std::deque<ConnectionEvent> events_;
    std::uint64_t dropped_ = 0;
    std::function<void()> wake_;
    bool woken_ = false;
    int stopFd_ = -1; // an eventfd that ends the reader
    std::thread reader_;
};

} // namespace zw::platform::helper
