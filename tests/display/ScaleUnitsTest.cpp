/*
 * Checks the conversion from pixels to each scale mode, which goes through twips: 1440 twips per
 * inch divided by the DPI give the twips per pixel, 1440 / 96 = 15.
 */
#include "display/ScaleUnits.h"

#include <gtest/gtest.h>

namespace zw::display {
namespace {

TEST(ScaleUnits, TwipsPerPixelFollowTheLogicalDpi) {
    EXPECT_DOUBLE_EQ(ScaleUnits::fromDpi(96, 96).twipsPerPixelX(), 15.0);
    EXPECT_DOUBLE_EQ(ScaleUnits::fromDpi(120, 144).twipsPerPixelX(), 12.0);
    EXPECT_DOUBLE_EQ(ScaleUnits::fromDpi(120, 144).twipsPerPixelY(), 10.0);
}

TEST(ScaleUnits, UnitsPerPixelForEachMode) {
    const ScaleUnits u(15, 15);
    // Only the character unit differs by axis: 15 / 120 = 0.125 across and 15 / 240 = 0.0625 down,
    // a cell of 120 x 240 twips.
    struct Case {
        int mode;
        double x, y;
    } const cases[] = {
        {ScaleTwips, 15, 15},
        {ScalePoints, 0.75, 0.75},
        {ScalePixels, 1, 1},
        {ScaleCharacters, 0.125, 0.0625},
        {ScaleInches, 15.0 / 1440, 15.0 / 1440},
        {ScaleMillimeters, 15 * 25.4 / 1440, 15 * 25.4 / 1440},
        {ScaleCentimeters, 15 * 2.54 / 1440, 15 * 2.54 / 1440},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(u.unitsPerPixelX(c.mode), c.x) << c.mode;
        EXPECT_DOUBLE_EQ(u.unitsPerPixelY(c.mode), c.y) << c.mode;
    }
}

} // namespace
} // namespace zw::display
