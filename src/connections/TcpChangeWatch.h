#pragma once

#include "platform/TcpTableSource.h"

#include <chrono>
#include <optional>

namespace zw::connections {

// Whether a poll must dump the TCP table: the change indicator moved since the last dump,
// there is no indicator, or the last dump is older than the bound. The bound catches what
// the indicator cannot see (a half-open connection, changes that cancel out between two
// readings): such a change reaches the snapshot at most fullDumpEvery after it happened,
// plus one poll interval.
class TcpChangeWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds DefaultFullDumpEvery{5000};

    explicit TcpChangeWatch(std::chrono::milliseconds fullDumpEvery = DefaultFullDumpEvery)
        : fullDumpEvery_(fullDumpEvery) {}

    bool needsDump(const std::optional<platform::TcpChangeMark>& mark, Clock::time_point now) const;
    // A dump succeeded; markBefore was read just before it started, so a change during the
    // dump still moves the next reading.
    void dumped(const std::optional<platform::TcpChangeMark>& markBefore, Clock::time_point now);
    // A dump failed or was abandoned: the next poll dumps again.
    void failed() { lastDump_.reset(); }

    std::chrono::milliseconds fullDumpEvery() const { return fullDumpEvery_; }
    void setFullDumpEvery(std::chrono::milliseconds every) { fullDumpEvery_ = every; }

private:
    std::chrono::milliseconds fullDumpEvery_;
    std::optional<platform::TcpChangeMark> lastMark_;
    std::optional<Clock::time_point> lastDump_;
};

} // namespace zw::connections
