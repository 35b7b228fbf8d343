/*
 * Decides whether a poll dumps the TCP table, by comparing the current mark and time with those
 * stored at the last dump.
 */
#include "TcpChangeWatch.h"

namespace zw::connections {

bool TcpChangeWatch::needsDump(const std::optional<platform::TcpChangeMark>& mark,
                               Clock::time_point now) const {
    if (!mark || !lastMark_ || !lastDump_)
        return true;
    // With a bound of 5000 ms and an unchanged mark, 4999 ms skips the dump and 5000 ms forces it.
    return *mark != *lastMark_ || now - *lastDump_ >= fullDumpEvery_;
}

void TcpChangeWatch::dumped(const std::optional<platform::TcpChangeMark>& markBefore,
                            Clock::time_point now) {
    lastMark_ = markBefore;
    lastDump_ = now;
}

} // namespace zw::connections
