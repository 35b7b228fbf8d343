#pragma once

#include <cstdint>

namespace zw::display {

// Measurement-unit codes of the graph control (its ScaleMode property).
enum ScaleModeCode : std::int16_t {
    ScaleUser = 0,
    ScaleTwips = 1,
    ScalePoints = 2,
    ScalePixels = 3,
    ScaleCharacters = 4,
    ScaleInches = 5,
    ScaleMillimeters = 6,
    ScaleCentimeters = 7,
};

// Converts between screen pixels and the measurement units, from the screen's
// twips per pixel on each axis (1440 / logical DPI: 15 at 96 DPI).
class ScaleUnits {
public:
    ScaleUnits() = default;
    ScaleUnits(double twipsPerPixelX, double twipsPerPixelY);

    static ScaleUnits fromDpi(double dpiX, double dpiY);
    // Codes 1 to 7 have a size of their own; 0 (user) has none.
    static bool hasUnitSize(int mode) { return mode >= ScaleTwips && mode <= ScaleCentimeters; }

    double twipsPerPixelX() const { return tppX_; }
    double twipsPerPixelY() const { return tppY_; }

    // Units of `mode` in one pixel (mode must have a unit size; otherwise twips).
    double unitsPerPixelX(int mode) const;
    double unitsPerPixelY(int mode) const;

private:
    double tppX_ = 15.0;
    double tppY_ = 15.0;
};

} // namespace zw::display
