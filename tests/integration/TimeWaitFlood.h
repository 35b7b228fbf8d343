#pragma once

#include <QString>

#include <optional>

namespace zw::test {

// Makes count TIME_WAIT sockets on the loopback of the calling process's network namespace
// (which must be one of its own: it raises that namespace's TIME_WAIT and port limits).
// They last 60 s. Returns why it failed, nullopt when all were made.
std::optional<QString> makeTimeWaitSockets(int count);

} // namespace zw::test
