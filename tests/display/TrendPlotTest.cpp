/*
 * Tests the geometry of the trend graph without a widget. plotTrend takes a frame of sizes,
 * spacings and value range together with the samples, and returns grid line positions, curve
 * segments and an overflow flag. roundCoord brings a coordinate to a whole number in the signed
 * 16-bit range and gives no result outside it.
 */
#include "display/TrendPlot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zw::display {
namespace {

// Rounding comes before the range check: 32767.5 goes to the even 32768 and is refused, while
// -32768.5 goes to the even -32768 and just fits.
TEST(TrendPlot, RoundsHalfToEvenWithin16Bits) {
    struct Case {
        double x;
        std::optional<int> r;
    } const cases[] = {
        {2.5, 2},
        {3.5, 4},
        {-2.5, -2},
        {149.0, 149},
        {149.5, 150},
        {32767.4, 32767},
        {32767.5, std::nullopt},
        {-32768.5, -32768},
        {-32769, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundCoord(c.x), c.r) << c.x;
}

TrendFrame mainWindowFrame() {
    TrendFrame f;
    f.width = 6870;
    f.height = 525;
    f.gridX = 150;
    f.gridY = 150;
    f.step = 30;
    f.minValue = 0;
    f.maxValue = 100000;
    return f;
}

TEST(TrendPlot, GridOfTheMainWindowGraph) {
    const TrendPicture pic = plotTrend(mainWindowFrame(), {0.0f});
    // Lines start at the bottom edge, y = 525, and go up by 150; the next after 75 would be at
    // -75, above the area.
    EXPECT_EQ(pic.horizontal, (QList<int>{525, 375, 225, 75}));
    // The 45th line stands at 149 + 150 * 44 = 6749. The next, at 6899, would be beyond the width
    // of 6870.
    ASSERT_EQ(pic.vertical.size(), 45);
    for (int i = 0; i < pic.vertical.size(); ++i)
        EXPECT_EQ(pic.vertical[i], 149 + 150 * i);
    EXPECT_EQ(pic.vertical.back(), 6749);
    EXPECT_TRUE(pic.curve.isEmpty()); // a single sample shows only the grid
    EXPECT_FALSE(pic.overflow);
}

TEST(TrendPlot, CurveRunsFromTheOldestOnTheLeftToTheNewestOnTheRightEdge) {
    TrendFrame f;
    f.width = 100;
    f.height = 50;
    f.gridX = 10;
    f.gridY = 10;
    f.step = 10;
    f.minValue = 0;
    f.maxValue = 100;
    // Points are placed back from the right edge, one step apart: x = 100, 90, 80. The value 50 is
    // half the range, so it lies at y = 25.
    const TrendPicture pic = plotTrend(f, {0.0f, 50.0f, 100.0f});
    ASSERT_EQ(pic.curve.size(), 2);
    EXPECT_EQ(pic.curve[0], QLineF(80, 50, 90, 25));
    EXPECT_EQ(pic.curve[1], QLineF(90, 25, 100, 0)); // MaxValue on the top edge, at x = W
}

TEST(TrendPlot, NegativeMinimumScalesTheWholeRange) {
    TrendFrame f;
    f.width = 10;
    f.height = 40;
    f.gridX = 10;
    f.gridY = 10;
    f.step = 5;
    f.minValue = -100;
    f.maxValue = 100;
    // The range is 200 over a height of 40, so 0 lies 100 / 200 * 40 = 20 above the bottom.
    const TrendPicture pic = plotTrend(f, {-100.0f, 0.0f});
    ASSERT_EQ(pic.curve.size(), 1);
    EXPECT_EQ(pic.curve[0], QLineF(5, 40, 10, 20));
}

TEST(TrendPlot, SegmentsWhollyLeftOfTheAreaAreLeftOut) {
    TrendFrame f = mainWindowFrame();
    f.width = 300; // 10 steps visible, 99 samples held
    std::vector<float> samples(100, 1.0f);
    const TrendPicture pic = plotTrend(f, samples);
    ASSERT_FALSE(pic.curve.isEmpty());
    // The first segment kept must end within one step of the left edge. One ending exactly at 0
    // may be kept or left out.
    EXPECT_LE(pic.curve.front().x2(), 30.0);
    EXPECT_GE(pic.curve.front().x2(), 0.0);
    EXPECT_EQ(pic.curve.back().x2(), 300.0);
}

// Cases the control itself does not guard: each must end, and the result is chosen here.
TEST(TrendPlot, DegenerateSettingsEndWithoutLooping) {
    // A spacing that rounds to 0 or is negative gives no lines on its axis. An empty value range
    // gives no curve, as there is nothing to divide by. A width of 40000 exceeds 32767, so the
    // picture is empty and only the flag is set.
    struct Case {
        const char* name;
        double gridX, gridY, step, minValue, maxValue, width;
        int vertical, horizontal, curve;
        bool overflow;
    } const cases[] = {
        {"grid X rounds to 0", 0.4, 150, 30, 0, 100, 6870, 0, 4, 1, false},
        {"grid Y rounds to 0", 150, 0.49, 30, 0, 100, 6870, 45, 0, 1, false},
        {"negative spacings", -150, -150, 30, 0, 100, 6870, 0, 0, 1, false},
        {"MaxValue equal to MinValue", 150, 150, 30, 5, 5, 6870, 45, 4, 0, false},
        {"step of 0", 150, 150, 0, 0, 100, 6870, 45, 4, 1, false},
        {"wider than 16 bits", 150, 150, 30, 0, 100, 40000, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        TrendFrame f = mainWindowFrame();
        f.gridX = c.gridX;
        f.gridY = c.gridY;
        f.step = c.step;
        f.minValue = c.minValue;
        f.maxValue = c.maxValue;
        f.width = c.width;
        // Two samples make at most one segment, so the expected curve count is 0 or 1.
        const TrendPicture pic = plotTrend(f, {5.0f, 5.0f});
        EXPECT_EQ(pic.vertical.size(), c.vertical) << c.name;
        EXPECT_EQ(pic.horizontal.size(), c.horizontal) << c.name;
        EXPECT_EQ(pic.curve.size(), c.curve) << c.name;
        EXPECT_EQ(pic.overflow, c.overflow) << c.name;
    }
}

} // namespace
} // namespace zw::display
