/*
 * Checks the arithmetic that places alerts, from pixels to twips and back, on fixed rectangles
 * instead of a real screen.
 */
#include "alert/AlertGeometry.h"

#include <gtest/gtest.h>

namespace zw::alert {
namespace {

AlertGeometry workArea1024x738() {
    AlertGeometry g;
    g.workArea = QRect(0, 0, 1024, 738);
    g.screen = QRect(0, 0, 1024, 768);
    return g;
}

TEST(AlertGeometry, StandsAtTheBottomRightOfTheWorkArea) {
    const AlertGeometry g = workArea1024x738();
    EXPECT_EQ(g.workRight(), 15360);
    EXPECT_EQ(g.workBottom(), 11070);
    EXPECT_EQ(g.left(), 12960);
    EXPECT_EQ(g.slotTop(1), 10070);
    EXPECT_EQ(g.slotTop(2), 9070);
    EXPECT_EQ(g.slotTop(8), 3070);
    EXPECT_EQ(g.screenHeight(), 11520);
    // Pixels are rounded to the nearest: 1000 / 15 = 66.7 gives 67, and 10070 / 15 = 671.3 gives
    // 671.
    EXPECT_EQ(g.windowPixels(), QSize(160, 67));
    EXPECT_EQ(g.pixelsX(g.left()), 864);
    EXPECT_EQ(g.pixelsY(g.slotTop(1)), 671);
}

TEST(AlertGeometry, SlotsAboveTheScreenTopAreClampedToZero) {
    AlertGeometry g = workArea1024x738();
    g.workArea = QRect(0, 0, 800, 200); // 3000 twips high
    EXPECT_EQ(g.slotTop(2), 1000);
    // Slot 3 reaches 0 by itself, 3000 - 3 * 1000; slot 8 would stand at -5000 and needs the
    // clamp.
    EXPECT_EQ(g.slotTop(3), 0);
    EXPECT_EQ(g.slotTop(8), 0);
}

TEST(AlertGeometry, FollowsAnOffsetWorkAreaAndOtherDpi) {
    AlertGeometry g;
    g.workArea = QRect(1280, 40, 1920, 1040); // a second screen with a top panel
    g.screen = QRect(1280, 0, 1920, 1080);
    g.twipsPerPixelX = g.twipsPerPixelY = 10; // 144 DPI
    // The offset counts: the right edge is (1280 + 1920) * 10, the bottom (40 + 1040) * 10.
    EXPECT_EQ(g.left(), 32000 - 2400);
    EXPECT_EQ(g.slotTop(1), 10800 - 1000);
    EXPECT_EQ(g.windowPixels(), QSize(240, 100));
}

} // namespace
} // namespace zw::alert
