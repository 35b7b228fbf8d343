#pragma once

#include <QString>
#include <cstdint>

namespace zw::shell {

// "システム起動の経過時間 h:mm:ss": whole hours, at least two digits, since servers run
// for months; minutes and seconds in two digits.
QString UptimeText(std::int64_t uptimeMs);

// ShowAtStart: shown when the text is the number 1 or no number at all.
bool showAtStart(const QString& showAtStart);

} // namespace zw::shell
