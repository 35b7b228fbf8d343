/*
 * Checks fitInside on fixed rectangles: a frame larger than the work area is cut to its size, one
 * that sticks out is moved back to the edge it crossed, and an empty area leaves the frame alone.
 */
#include "alert/ScreenFit.h"

#include <gtest/gtest.h>

using zw::alert::fitInside;

TEST(ScreenFit, KeepsTheWholeFrameInsideTheWorkArea) {
    // The area ends at x 1024 and y 768 (27 + 741), so a frame of 760 by 400 can start no further
    // than 264 across and 368 down.
    const QRect area(0, 27, 1024, 741); // a top bar of 27 pixels
    struct Case {
        const char* what;
        QRect frame;
        QRect expected;
    } cases[] = {
        {"inside stays", QRect(100, 100, 760, 400), QRect(100, 100, 760, 400)},
        {"past the right edge", QRect(500, 100, 760, 400), QRect(264, 100, 760, 400)},
        {"past the bottom", QRect(10, 600, 760, 400), QRect(10, 368, 760, 400)},
        {"above the top bar", QRect(10, 0, 760, 400), QRect(10, 27, 760, 400)},
        {"left of the screen", QRect(-300, 50, 760, 400), QRect(0, 50, 760, 400)},
        {"wider than the screen", QRect(-50, 50, 1400, 400), QRect(0, 50, 1024, 400)},
        {"taller than the screen", QRect(0, 0, 500, 900), QRect(0, 27, 500, 741)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fitInside(c.frame, area), c.expected) << c.what;
}

TEST(ScreenFit, ASecondScreenCountsFromItsOwnCorner) {
    const QRect right(1920, 0, 1280, 1024);
    EXPECT_EQ(fitInside(QRect(1000, 100, 760, 400), right), QRect(1920, 100, 760, 400));
    EXPECT_EQ(fitInside(QRect(3000, 900, 760, 400), right), QRect(2440, 624, 760, 400));
}

TEST(ScreenFit, NoWorkAreaLeavesTheFrame) {
    EXPECT_EQ(fitInside(QRect(5, 5, 50, 50), QRect()), QRect(5, 5, 50, 50));
}
