#pragma once

#include <QString>
#include <cstdint>

namespace zw::share_monitor {

// A short size text: "532 bytes", "1.5 KB", "15.2 MB", "146 KB". Below 1024 the exact
// number of bytes; above, the largest unit (KB … EB, steps of 1024) that leaves at most
// three digits before the point, three significant digits, cut (never rounded up),
// trailing zeros dropped.
QString FormatByteSize(std::int64_t bytes);

// The size text of a figure as a label shows it: its leading number, whole part.
QString FormatByteSizeOfCaption(const QString& caption);
// The size text of a figure: its whole part.
QString FormatByteSizeOfFigure(double figure);

} // namespace zw::share_monitor
