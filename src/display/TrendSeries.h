#pragma once

#include <vector>

namespace zw::display {

// The samples on display, oldest first: it starts with one sample of 0, grows
// by one per accepted sample until it spans the drawing width, then scrolls.
class TrendSeries {
public:
    // The highest index a sample can have (coordinates and indexes are 16-bit).
    static constexpr int MaxIndex = 32767;

    TrendSeries() : samples_{0.0f} {}

    // Appends value when minValue <= value <= maxValue (both inclusive) and
    // returns true; otherwise changes nothing and returns false. width and
    // step are in the same unit; the buffer grows while width / step exceeds
    // its highest index. A step of 0 (or a quotient that is not a number)
    // never grows it: the single sample scrolls.
    bool setValue(float value, float minValue, float maxValue, float width, float step);

    const std::vector<float>& samples() const { return samples_; }
    int highestIndex() const { return int(samples_.size()) - 1; }

private:
    std::vector<float> samples_;
};

} // namespace zw::display
