#pragma once

#include "platform/ProcessControl.h"

#include <QHash>

#include <mutex>
#include <vector>

namespace zw::platform {

class FakeProcessControl : public ProcessControl {
public:
    QHash<std::uint32_t, QString> paths; // running processes: pid -> program
    bool endAllowed = true;
    std::vector<std::uint32_t> ended;

    std::optional<QString> executablePath(std::uint32_t pid) const override {
        std::lock_guard lock(mutex_);
        const auto it = paths.constFind(pid);
        if (it == paths.constEnd())
            return std::nullopt;
        return *it;
    }
    EndResult endProcess(std::uint32_t pid, const QString& expected,
                         std::chrono::milliseconds) override {
        std::lock_guard lock(mutex_);
        const auto it = paths.constFind(pid);
        if (it == paths.constEnd() || expected.isEmpty() || *it != expected)
            return EndResult::Refused;
        if (!endAllowed)
            return EndResult::NotAllowed;
        paths.remove(pid);
        ended.push_back(pid);
        return EndResult::Ended;
    }

private:
    mutable std::mutex mutex_;
};

} // namespace zw::platform
