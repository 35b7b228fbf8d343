#pragma once

#include "platform/ProcessControl.h"

namespace zw::platform {

// Program paths from /proc/<pid>/exe; ending a process through a pidfd, so that the
// signal reaches the process whose program and start time were checked even if its pid
// is reused. Never pid 1, this process, or a kernel thread (it has no program file).
class LinuxProcessControl : public ProcessControl {
public:
    explicit LinuxProcessControl(QString procRoot = QStringLiteral("/proc"));

    std::optional<QString> executablePath(std::uint32_t pid) const override;
    EndResult endProgram(const ProgramTarget& target, std::chrono::milliseconds grace) override;
    HoldResult hold(const ProgramTarget& target) override;

private:
    QString procRoot_;
};

} // namespace zw::platform
