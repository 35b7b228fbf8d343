#pragma once

#include "platform/ProcessControl.h"

namespace zw::platform {

// Program paths from /proc/<pid>/exe; ending a process through a pidfd, so that the
// signal reaches the process whose program was checked even if its pid is reused.
class LinuxProcessControl : public ProcessControl {
public:
    explicit LinuxProcessControl(QString procRoot = QStringLiteral("/proc"));

    std::optional<QString> executablePath(std::uint32_t pid) const override;
    EndResult endProcess(std::uint32_t pid, const QString& expectedExecutable,
                         std::chrono::milliseconds grace) override;

private:
    QString procRoot_;
};

} // namespace zw::platform
