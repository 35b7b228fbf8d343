#pragma once

#include "platform/ServerService.h"

#include <QMutex>
#include <QMutexLocker>

#include <functional>

namespace zw::platform {

// A scriptable server: every enumeration answers the snapshot set last. Safe to use from
// the worker thread that enumerates while the test thread scripts it.
class FakeServerService : public ServerService {
public:
    struct EndCall {
        QString uncClient;
        QString user;
        bool operator==(const EndCall&) const = default;
    };

    void setSnapshot(ServerSnapshot s) {
        QMutexLocker l(&mutex_);
        snapshot_ = std::move(s);
    }
    void setSessions(std::vector<ServerSession> sessions, std::vector<ServerOpenFile> files = {}) {
        setSnapshot({ServiceStatus::Ok, {}, std::move(sessions), std::move(files)});
    }
    void setFailure(ServiceStatus status) { setSnapshot({status, describe(status), {}, {}}); }
    // Runs inside enumerate() on the caller's thread, before the answer (a test may block here).
    void setOnEnumerate(std::function<void()> f) {
        QMutexLocker l(&mutex_);
        onEnumerate_ = std::move(f);
    }

    int enumerations() const {
        QMutexLocker l(&mutex_);
        return enumerations_;
    }
    std::vector<EndCall> endCalls() const {
        QMutexLocker l(&mutex_);
        return endCalls_;
    }
    void clearEndCalls() {
        QMutexLocker l(&mutex_);
        endCalls_.clear();
    }

    ServerSnapshot enumerate() override {
        std::function<void()> hook;
        {
            QMutexLocker l(&mutex_);
            ++enumerations_;
            hook = onEnumerate_;
        }
        if (hook)
            hook();
        QMutexLocker l(&mutex_);
        return snapshot_;
    }
    ServiceStatus endSessions(const QString& uncClient, const QString& user) override {
        QMutexLocker l(&mutex_);
        endCalls_.push_back({uncClient, user});
        return endResult_;
    }
    // What ending sessions answers from now on.
    void setEndResult(ServiceStatus status) {
        QMutexLocker l(&mutex_);
        endResult_ = status;
    }

private:
    mutable QMutex mutex_;
    ServerSnapshot snapshot_{ServiceStatus::Ok, {}, {}, {}};
    std::function<void()> onEnumerate_;
    int enumerations_ = 0;
    std::vector<EndCall> endCalls_;
    ServiceStatus endResult_ = ServiceStatus::Ok;
};

} // namespace zw::platform
