#pragma once

#include <cstdint>
#include <optional>

namespace zw::platform {

// Raises the soft limit of open files to the hard limit (service managers and sudo leave the
// soft limit at 1,024, which hundreds of clients' sockets and processes outgrow). Returns
// the soft limit now in force; nullopt when it cannot be read.
std::optional<std::uint64_t> raiseOpenFileLimit();

} // namespace zw::platform
