#pragma once

#include <QString>

class QSettings;

namespace zw::app {
// Prints what --print asks for on standard output; returns the exit code.
int runPrint(const QString& what, const QSettings& userStore);
} // namespace zw::app
