#pragma once

#include "platform/ConnectionEvents.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zw::platform {

// A connection-event source that gives what the test pushes. The script outlives the
// sources made from it, so a test sees how many were started and how many still exist
// after their owner destroyed them.
class FakeConnectionEvents : public ConnectionEventSource {
public:
    struct Script {
        EventSourceStatus startAs{true, QStringLiteral("fake"), {}};
        // Pushes events (and drops) as if the kernel told them; wakes the live source.
        void push(std::vector<ConnectionEvent> events, std::uint64_t dropped = 0) {
            std::function<void()> wake;
            {
                std::lock_guard lock(mutex);
                for (auto& e : events)
                    pending.push_back(std::move(e));
                pendingDropped += dropped;
                if (!woken && wakeup) {
                    woken = true;
                    wake = wakeup;
                }
            }
            if (wake)
                wake();
        }
        // Ends the live source's stream as a helper that goes away would; wakes it.
        void endStream(const QString& reason) {
            std::function<void()> wake;
            {
                std::lock_guard lock(mutex);
                endedAs = reason;
                if (!woken && wakeup) {
                    woken = true;
                    wake = wakeup;
                }
            }
            if (wake)
                wake();
        }
        std::size_t waiting() const {
            std::lock_guard lock(mutex);
            return pending.size();
        }
        int started() const {
            std::lock_guard lock(mutex);
            return starts;
        }
        int live() const {
            std::lock_guard lock(mutex);
            return alive;
        }

        mutable std::mutex mutex;
        std::deque<ConnectionEvent> pending;
        std::uint64_t pendingDropped = 0;
        std::function<void()> wakeup;
        bool woken = false;
        QString endedAs; // not empty: the stream ended, for this reason
        int starts = 0;
        int alive = 0;
    };

    explicit FakeConnectionEvents(std::shared_ptr<Script> script) : script_(std::move(script)) {
        std::lock_guard lock(script_->mutex);
        ++script_->alive;
    }
    ~FakeConnectionEvents() override {
        std::lock_guard lock(script_->mutex);
        --script_->alive;
        script_->wakeup = nullptr;
    }

    EventSourceStatus start() override {
        std::lock_guard lock(script_->mutex);
        if (started_ && script_->endedAs.isEmpty())
            return script_->startAs;
        if (script_->startAs.running) {
            ++script_->starts;
            script_->endedAs.clear();
        }
        started_ = script_->startAs.running;
        return script_->startAs;
    }
    EventSourceStatus status() const override {
        std::lock_guard lock(script_->mutex);
        if (!started_)
            return {false, script_->startAs.source, QStringLiteral("not started")};
        if (!script_->endedAs.isEmpty())
            return {false, script_->startAs.source, script_->endedAs};
        return script_->startAs;
    }
    ConnectionEventBatch take(std::size_t keep) override {
        std::lock_guard lock(script_->mutex);
        ConnectionEventBatch batch;
        while (!script_->pending.empty() && batch.events.size() < keep) {
            batch.events.push_back(std::move(script_->pending.front()));
            script_->pending.pop_front();
        }
        batch.dropped = std::exchange(script_->pendingDropped, 0);
        script_->woken = false;
        return batch;
    }
    void setWakeup(std::function<void()> wake) override {
        std::lock_guard lock(script_->mutex);
        script_->wakeup = std::move(wake);
    }

private:
    std::shared_ptr<Script> script_;
    bool started_ = false;
};

} // namespace zw::platform
