/*
 * Feeds samples to setValue(), which takes a value, its lowest and highest bound, a width and a
 * step, then reads the stored list back. A series starts as a single zero. Width over step gives
 * n, the highest index the list may grow to; from there on a new sample pushes out the oldest. As
 * n comes with each call, it may change between calls.
 */
#include "display/TrendSeries.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zw::display {
namespace {

struct BoundCase {
    float value;
    bool taken;
};

TEST(TrendSeries, BoundsAreInclusiveAndARefusedSampleChangesNothing) {
    // Floats near 100000 lie 1/128 apart, so 100000.01f becomes 100000.0078125, still above the
    // bound. NaN compares false with both bounds, so testing for "below or above" would let it in.
    const BoundCase cases[] = {
        {100000.0f, true},
        {0.0f, true},
        {50000.0f, true},
        {100000.01f, false},
        {-0.001f, false},
        {std::nanf(""), false},
        {std::numeric_limits<float>::infinity(), false},
    };
    for (const BoundCase& c : cases) {
        TrendSeries s;
        ASSERT_TRUE(s.setValue(7.0f, 0, 100000, 6870, 30));
        EXPECT_EQ(s.setValue(c.value, 0, 100000, 6870, 30), c.taken) << c.value;
        if (c.taken) {
            EXPECT_EQ(s.samples(), (std::vector<float>{0.0f, 7.0f, c.value}));
        } else {
            EXPECT_EQ(s.samples(), (std::vector<float>{0.0f, 7.0f}));
        }
    }
}

TEST(TrendSeries, Fills229StepsThenScrolls) {
    TrendSeries s; // W 6870, step 30: n = 229
    EXPECT_EQ(s.samples(), std::vector<float>{0.0f});
    for (int i = 1; i <= 229; ++i)
        ASSERT_TRUE(s.setValue(float(i), 0, 100000, 6870, 30));
    ASSERT_EQ(s.samples().size(), 230u);
    EXPECT_EQ(s.samples().front(), 0.0f); // the initial zero is still there
    EXPECT_EQ(s.samples().back(), 229.0f);

    ASSERT_TRUE(s.setValue(230.0f, 0, 100000, 6870, 30));
    ASSERT_EQ(s.samples().size(), 230u);
    EXPECT_EQ(s.samples().front(), 1.0f); // the oldest fell out
    EXPECT_EQ(s.samples().back(), 230.0f);
    EXPECT_EQ(s.samples()[228], 229.0f);
}

TEST(TrendSeries, GrowsAgainWhenTheAreaWidensAndKeepsItsLengthWhenItNarrows) {
    TrendSeries s;
    for (int i = 0; i < 10; ++i)
        s.setValue(1, 0, 100, 100, 20); // n = 5
    EXPECT_EQ(s.highestIndex(), 5);
    s.setValue(2, 0, 100, 200, 20); // n = 10
    EXPECT_EQ(s.highestIndex(), 6);
    // The highest index is already past n, so the list scrolls at its length instead of being cut
    // to 3 samples.
    s.setValue(3, 0, 100, 40, 20); // n = 2
    EXPECT_EQ(s.highestIndex(), 6);
    EXPECT_EQ(s.samples().back(), 3.0f);
}

TEST(TrendSeries, AZeroStepNeitherGrowsNorFails) {
    TrendSeries s;
    EXPECT_TRUE(s.setValue(5, 0, 100, 6870, 0));
    EXPECT_TRUE(s.setValue(6, 0, 100, 0, 0)); // 0 / 0
    // Without room to grow, each sample replaces the only one: 0, then 5, then 6.
    EXPECT_EQ(s.samples(), std::vector<float>{6.0f});
}

TEST(TrendSeries, StopsGrowingAtThe16BitIndexLimit) {
    TrendSeries s;
    // MaxIndex calls fill the list from index 0; the last five scroll it.
    for (int i = 0; i < TrendSeries::MaxIndex + 5; ++i)
        s.setValue(float(i % 100), 0, 100, 1e9f, 1);
    EXPECT_EQ(s.highestIndex(), TrendSeries::MaxIndex);
    EXPECT_EQ(s.samples().back(), float((TrendSeries::MaxIndex + 4) % 100));
}

} // namespace
} // namespace zw::display
