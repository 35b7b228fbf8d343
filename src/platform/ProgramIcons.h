#pragma once

#include <QString>

namespace zw::platform {

// The icon the desktop uses for a program.
class ProgramIcons {
public:
    virtual ~ProgramIcons() = default;
    // The icon of the desktop entry that runs this executable: a theme icon name or an
    // absolute file; empty when no entry runs it. Safe to call from a worker thread.
    virtual QString iconFor(const QString& executablePath) = 0;
};

} // namespace zw::platform
