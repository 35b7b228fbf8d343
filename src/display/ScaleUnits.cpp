/*
 * Gives the size of one pixel in a measurement unit by going through twips: the axis's twips per
 * pixel are divided by the twips in one unit, so 15 twips per pixel in points give 15 / 20 = 0.75.
 */
#include "ScaleUnits.h"

namespace zw::display {
namespace {

constexpr double TwipsPerInch = 1440.0;

// Twips in one unit of `mode` on one axis (a character cell is 120 x 240 twips).
double twipsPerUnit(int mode, bool vertical) {
    switch (mode) {
    case ScalePoints:
        return 20.0;
    case ScaleCharacters:
        return vertical ? 240.0 : 120.0;
    case ScaleInches:
        return TwipsPerInch;
    case ScaleMillimeters:
        return TwipsPerInch / 25.4;
    case ScaleCentimeters:
        return TwipsPerInch / 2.54;
    default:
        return 1.0;
    }
}

} // namespace

// A zero, negative or NaN argument fails the > 0 test and becomes 15, so both fields stay
// positive.
ScaleUnits::ScaleUnits(double twipsPerPixelX, double twipsPerPixelY)
    : tppX_(twipsPerPixelX > 0 ? twipsPerPixelX : 15.0),
      tppY_(twipsPerPixelY > 0 ? twipsPerPixelY : 15.0) {}

ScaleUnits ScaleUnits::fromDpi(double dpiX, double dpiY) {
    return ScaleUnits(dpiX > 0 ? TwipsPerInch / dpiX : 15.0, dpiY > 0 ? TwipsPerInch / dpiY : 15.0);
}

double ScaleUnits::unitsPerPixelX(int mode) const {
    return mode == ScalePixels ? 1.0 : tppX_ / twipsPerUnit(mode, false);
}

double ScaleUnits::unitsPerPixelY(int mode) const {
    return mode == ScalePixels ? 1.0 : tppY_ / twipsPerUnit(mode, true);
}

} // namespace zw::display
