/*
 * Declares the run with windows, set up from options and store.
 */
#pragma once

#include "CommandLine.h"

class QSettings;

namespace zw::app {
int runGui(const Options& options, const QString& dataDir, const QSettings& userStore);
}
