#pragma once

#include "platform/ConnectionEvents.h"

#include <memory>

namespace zw::platform {

// Connections told by the kernel as they happen (eBPF programs on the TCP state tracepoint,
// the cgroup socket hooks and the process exec/exit tracepoints). start() says why not when
// the programs cannot be loaded here; nothing is loaded before start().
std::unique_ptr<ConnectionEventSource> makeKernelConnectionEvents();

} // namespace zw::platform
