#pragma once

#include <QString>

namespace zw::app {
// Prints what --print asks for on standard output; returns the exit code.
int runPrint(const QString& what);
} // namespace zw::app
