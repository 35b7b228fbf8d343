#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>

namespace zw::test {

// The sanitizers' build is unoptimised and instrumented: the same work takes several times
// longer there, so bounds in time are stretched by this much in it.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr int TimeStretch = 4;
#else
inline constexpr int TimeStretch = 1;
#endif

// Resident memory (KiB) grew by less than limitKiB. AddressSanitizer keeps freed memory in its
// quarantine (256 MB by default), so there the figures say nothing of what the program holds:
// they are only reported, and the plain build checks the bound.
inline void expectResidentGrowthBelow(std::int64_t beforeKiB, std::int64_t afterKiB,
                                      std::int64_t limitKiB) {
#if defined(__SANITIZE_ADDRESS__)
    (void)limitKiB;
    std::cout << "resident " << beforeKiB << " KiB before, " << afterKiB
              << " after (not bounded under AddressSanitizer)\n";
#else
    EXPECT_LT(afterKiB - beforeKiB, limitKiB)
        << "resident " << beforeKiB << " KiB before, " << afterKiB << " after";
#endif
}

} // namespace zw::test
