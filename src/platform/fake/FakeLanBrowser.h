#pragma once

#include "platform/LanBrowser.h"

#include <QMutex>
#include <QMutexLocker>

#include <functional>
#include <map>

namespace zw::platform {

// A network of its own: workgroups, their machines and the NetBIOS names that answer.
// Safe to use from the worker that browses while the test thread scripts it.
class FakeLanBrowser : public LanBrowser {
public:
    void setWorkgroups(QStringList names) {
        QMutexLocker l(&mutex_);
        workgroups_ = std::move(names);
    }
    void setMachines(const QString& workgroup, QStringList names) {
        QMutexLocker l(&mutex_);
        machines_[workgroup] = std::move(names);
    }
    void addNetbiosName(const QString& name, IPv4Bytes address) {
        QMutexLocker l(&mutex_);
        netbios_[name] = address;
    }
    // Runs on the caller's thread at the start of every call, with the call's name
    // ("workgroups", "machines", "netbios") and argument (a test may block here).
    void setOnCall(std::function<void(const QString& call, const QString& arg)> f) {
        QMutexLocker l(&mutex_);
        onCall_ = std::move(f);
    }
    QStringList calls() const {
        QMutexLocker l(&mutex_);
        return calls_;
    }

    QStringList workgroups() override {
        called(QStringLiteral("workgroups"), {});
        QMutexLocker l(&mutex_);
        return workgroups_;
    }
    QStringList machines(const QString& workgroup) override {
        called(QStringLiteral("machines"), workgroup);
        QMutexLocker l(&mutex_);
        const auto it = machines_.find(workgroup);
        return it == machines_.end() ? QStringList{} : it->second;
    }
    std::optional<IPv4Bytes> netbiosAddress(const QString& name) override {
        called(QStringLiteral("netbios"), name);
        QMutexLocker l(&mutex_);
        const auto it = netbios_.find(name);
        return it == netbios_.end() ? std::nullopt : std::optional(it->second);
    }

private:
    void called(const QString& call, const QString& arg) {
        std::function<void(const QString&, const QString&)> hook;
        {
            QMutexLocker l(&mutex_);
            calls_ << (arg.isNull() ? call : call + QLatin1Char(' ') + arg);
            hook = onCall_;
        }
        if (hook)
            hook(call, arg);
    }

    mutable QMutex mutex_;
    QStringList workgroups_;
    std::map<QString, QStringList> machines_;
    std::map<QString, IPv4Bytes> netbios_;
    std::function<void(const QString&, const QString&)> onCall_;
    QStringList calls_;
};

} // namespace zw::platform
