#include "TrendSeries.h"

#include <algorithm>
#include <cmath>

namespace zw::display {

bool TrendSeries::setValue(float value, float minValue, float maxValue, float width, float step) {
    if (std::isnan(value) || value > maxValue || value < minValue)
        return false;
    const float n = step != 0.0f ? width / step : 0.0f;
    const int u = highestIndex();
    // Past MaxIndex the buffer scrolls instead of growing (an index beyond it cannot be drawn).
    if (!std::isnan(n) && n > float(u) && u < MaxIndex) {
        samples_.push_back(value);
    } else {
        std::move(samples_.begin() + 1, samples_.end(), samples_.begin());
        samples_.back() = value;
    }
    return true;
}

} // namespace zw::display
