#include "TrendPlot.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace zw::display {

std::optional<int> roundCoord(double x) {
    if (!std::isfinite(x))
        return std::nullopt;
    const double r = std::nearbyint(x); // the default rounding mode: ties to even
    if (r < std::numeric_limits<std::int16_t>::min() ||
        r > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return int(r);
}

TrendPicture plotTrend(const TrendFrame& f, const std::vector<float>& samples) {
    TrendPicture pic;
    const auto top = roundCoord(f.height);
    const auto right = roundCoord(f.width);
    const auto gy = roundCoord(f.gridY);
    const auto gx = roundCoord(f.gridX);
    const auto firstX = roundCoord(f.gridX - 1);
    if (!top || !right || !gy || !gx || !firstX) {
        pic.overflow = true;
        return pic;
    }

    // Counted loops as "for y = r(H) to 0 step -r(gy)" and "for x = r(gx - 1) to r(W)
    // step r(gx)": a negative spacing turns the direction and ends at once; 0 is skipped.
    if (*gy > 0) {
        for (int y = *top; y >= 0; y -= *gy)
            pic.horizontal.append(y);
    } else if (*gy < 0) {
        for (int y = *top; y <= 0; y -= *gy)
            pic.horizontal.append(y);
    }
    if (*gx > 0) {
        for (int x = *firstX; x <= *right; x += *gx)
            pic.vertical.append(x);
    } else if (*gx < 0) {
        for (int x = *firstX; x >= *right; x += *gx)
            pic.vertical.append(x);
    }

    const int u = int(samples.size()) - 1;
    const double range = f.maxValue - f.minValue;
    if (u < 1 || range == 0 || !std::isfinite(range))
        return pic;
    auto yOf = [&](float v) { return f.height - f.height * (double(v) - f.minValue) / range; };
    // Only the newest samples can reach the area: skip those wholly left of it.
    int first = 1;
    if (f.step > 0 && f.width > 0) {
        const double visible = std::floor(f.width / f.step) + 1;
        if (visible < u)
            first = u - int(visible) + 1;
    }
    pic.curve.reserve(u - first + 1);
    for (int i = first; i <= u; ++i) {
        const double x1 = f.width - f.step * (u - i + 1);
        const double x2 = f.width - f.step * (u - i);
        pic.curve.append(QLineF(x1, yOf(samples[size_t(i - 1)]), x2, yOf(samples[size_t(i)])));
    }
    return pic;
}

} // namespace zw::display
