#pragma once

#include "CommandLine.h"

namespace zw::app {
int runGui(const Options& options, const QString& dataDir);
}
