#pragma once

#include "platform/ConnectionEvents.h"

#include <cstddef>
#include <memory>

namespace zw::platform {

// Connections told by the kernel as they happen (eBPF programs on the TCP state tracepoint,
// the cgroup socket hooks and the process exec/exit tracepoints). start() says why not when
// the programs cannot be loaded here; nothing is loaded before start().
// firstRingBytes: the size of the small ring the records go to before the large one (a power
// of two, at least a page); 0 keeps the programs' own (256 KiB).
std::unique_ptr<ConnectionEventSource> makeKernelConnectionEvents(std::size_t firstRingBytes = 0);

} // namespace zw::platform
