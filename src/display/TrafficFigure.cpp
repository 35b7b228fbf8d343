/*
 * Picks integer or 'g' formatting; the size limit also keeps the int64 cast in range.
 */
#include "TrafficFigure.h"

#include <cmath>
#include <cstdint>

namespace zw::display {

QString trafficFigureText(double d) {
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15)
        return QString::number(std::int64_t(d));
    return QString::number(d, 'g', 15);
}

} // namespace zw::display
