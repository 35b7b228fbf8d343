/*
 * Declares the entry to a run given parsed options and a data folder.
 */
#pragma once

#include "CommandLine.h"

namespace zw::app {
int runHeadless(const Options& options, const QString& dataDir);
}
