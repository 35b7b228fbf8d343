#pragma once

#include "platform/PortProbe.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <functional>
#include <set>

namespace zw::platform {

// Ports of its own: which are taken, which this "user" may not listen on, and what the
// system's table of listeners says.
class FakePortProbe : public PortProbe {
public:
    void setInUse(std::set<std::uint16_t> ports) {
        QMutexLocker l(&mutex_);
        inUse_ = std::move(ports);
    }
    // Ports below this one answer NotAllowed (1024 plays an unprivileged user; 0 root).
    void setNotAllowedBelow(std::uint16_t port) { notAllowedBelow_ = port; }
    void setListening(std::optional<std::vector<std::uint16_t>> ports) {
        QMutexLocker l(&mutex_);
        listening_ = std::move(ports);
    }
    // Runs on the caller's thread before each probe (a test may block or count here).
    void setOnProbe(std::function<void(std::uint16_t)> f) {
        QMutexLocker l(&mutex_);
        onProbe_ = std::move(f);
    }
    int probes() const { return probes_; }
    int tableReads() const { return tableReads_; }

    ListenResult tryListen(std::uint16_t port) override {
        ++probes_;
        std::function<void(std::uint16_t)> hook;
        {
            QMutexLocker l(&mutex_);
            hook = onProbe_;
        }
        if (hook)
            hook(port);
        if (port < notAllowedBelow_)
            return ListenResult::NotAllowed;
        QMutexLocker l(&mutex_);
        return inUse_.count(port) ? ListenResult::InUse : ListenResult::Free;
    }
    std::optional<std::vector<std::uint16_t>> listeningPorts() override {
        ++tableReads_;
        QMutexLocker l(&mutex_);
        return listening_;
    }

private:
    mutable QMutex mutex_;
    std::set<std::uint16_t> inUse_;
    std::atomic<std::uint16_t> notAllowedBelow_{0};
    std::optional<std::vector<std::uint16_t>> listening_ = std::vector<std::uint16_t>{};
    std::function<void(std::uint16_t)> onProbe_;
    std::atomic<int> probes_{0};
    std::atomic<int> tableReads_{0};
};

} // namespace zw::platform
