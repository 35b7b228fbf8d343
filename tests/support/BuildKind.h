#pragma once

namespace zw::test {

// The sanitizers' build is unoptimised and instrumented: the same work takes several times
// longer there, so bounds in time are stretched by this much in it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int TimeStretch = 4;
#else
inline constexpr int TimeStretch = 1;
#endif

} // namespace zw::test
