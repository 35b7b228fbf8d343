/*
 * Drives the alert animation tick by tick, without a window or a timer, and checks the steps it
 * hands out. Each timeline test starts an animation for one slot of a fixed 1024 x 768 screen with
 * a number of seconds and a fade or slide choice, then counts ticks through coming in, staying and
 * leaving. A step carries only what has to change, so an empty field means there is nothing to
 * apply. Positions are in twips, 15 to the pixel here.
 */
#include "alert/AlertAnimation.h"

#include <gtest/gtest.h>

namespace zw::alert {
namespace {

AlertGeometry screen1024x768() {
    AlertGeometry g;
    g.workArea = QRect(0, 0, 1024, 738);
    g.screen = QRect(0, 0, 1024, 768);
    return g;
}

// Ticks until the animation asks to close (bounded).
int ticksToClose(AlertAnimation& a, int limit = 100000) {
    // Counting from 1 includes the tick that asks to close; -1 means the alert was still open
    // after limit ticks.
    for (int n = 1; n <= limit; ++n)
        if (a.tick().close)
            return n;
    return -1;
}

// The alpha is 255 * (100 - t) / 100 to the nearest integer: 50 gives 127.5 and so 128, 2 gives
// 249.9 and so 250. Outside 0 to 100 there is none.
TEST(AlertAnimation, AlphaOfATransparency) {
    struct Case {
        int t;
        std::optional<int> alpha;
    } const cases[] = {{100, 0}, {50, 128},           {2, 250},
                       {0, 255}, {102, std::nullopt}, {-2, std::nullopt}};
    for (const Case& c : cases)
        EXPECT_EQ(AlertAnimation::alphaFor(c.t), c.alpha) << c.t;
}

TEST(AlertAnimation, FadeTimelineOfAFourSecondAlert) {
    AlertAnimation a(screen1024x768(), 2);
    const auto first = a.start(4, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->transparency, 100);
    EXPECT_EQ(first->top, 9070);
    EXPECT_EQ(first->topmost, true);
    // Four seconds are 400 ticks, 100 to the second.
    EXPECT_EQ(a.remaining(), 400);

    // 50 ticks in: 98, 96, ... 0.
    for (int n = 1; n <= 50; ++n) {
        const AlertStep s = a.tick();
        ASSERT_EQ(s.transparency, 100 - 2 * n) << n;
    }
    EXPECT_EQ(a.level(), 0);
    // 400 ticks shown, nothing to apply.
    for (int n = 1; n <= 400; ++n) {
        const AlertStep s = a.tick();
        ASSERT_FALSE(s.transparency || s.top || s.close) << n;
    }
    EXPECT_EQ(a.remaining(), 0);
    // Out: 2, 4, ... 102 in 51 ticks, then unload at the next one.
    for (int n = 1; n <= 51; ++n)
        ASSERT_EQ(a.tick().transparency, 2 * n) << n;
    EXPECT_FALSE(AlertAnimation::alphaFor(a.level())) << "102 changes nothing";
    EXPECT_TRUE(a.tick().close);
    EXPECT_TRUE(a.closed());
    EXPECT_FALSE(a.tick().close) << "closes once";
}

// 30 ticks bring the level from 100 down to 40. Closing turns it round there: the next step is 42,
// with no jump and no rest of the fade-in.
TEST(AlertAnimation, CloseActivateDuringFadeInFadesOutFromThere) {
    AlertAnimation a(screen1024x768(), 1);
    ASSERT_TRUE(a.start(4, true));
    for (int n = 0; n < 30; ++n)
        a.tick();
    ASSERT_EQ(a.level(), 40);
    a.closeActivate();
    EXPECT_EQ(a.tick().transparency, 42);
    for (int level = 44; level <= 102; level += 2)
        ASSERT_EQ(a.tick().transparency, level);
    EXPECT_TRUE(a.tick().close);
}

TEST(AlertAnimation, ClicksInTheThreeModes) {
    struct Case {
        const char* name;
        int seconds;
        bool clickCloses;
    } const cases[] = {
        {"self-closing", 4, true}, {"stays open", 0, true}, {"code only", -1, false}};
    for (const Case& c : cases) {
        AlertAnimation a(screen1024x768(), 1);
        ASSERT_TRUE(a.start(c.seconds, true));
        EXPECT_EQ(a.staysOpen(), c.seconds <= 0) << c.name;
        EXPECT_EQ(a.codeOnly(), c.seconds < 0) << c.name;
        for (int n = 0; n < 20; ++n) // a click during the fade-in
            a.tick();
        a.click();
        const int n = ticksToClose(a, 2000);
        if (c.clickCloses) {
            EXPECT_EQ(n, 22) << c.name << ": out from 60 to 102 in 21 ticks, then unload";
        } else {
            EXPECT_EQ(n, -1) << c.name << ": still open after 2000 ticks";
            // The 2000 ticks above have long finished the fade-in, so this way out starts at level
            // 0 and not at 60.
            a.closeActivate();
            EXPECT_EQ(ticksToClose(a), 52) << c.name << ": out from 0 in 51 ticks, then unload";
        }
    }
}

TEST(AlertAnimation, StaysOpenUntilClicked) {
    AlertAnimation a(screen1024x768(), 1);
    ASSERT_TRUE(a.start(0, true));
    EXPECT_EQ(ticksToClose(a, 5000), -1);
    // With zero seconds the count is not run down: it still stands at 1 after 5000 ticks, and it
    // takes the click to start the way out.
    EXPECT_EQ(a.remaining(), 1);
    a.click();
    EXPECT_EQ(ticksToClose(a), 52);
}

// The step is 50 twips times the slot, so slot 2 covers its 2000 twips in the same 20 ticks that
// slot 1 needs for 1000.
TEST(AlertAnimation, SlideUpHiddenThenPinThenSlideDownOffTheScreen) {
    struct Case {
        int slot;
        int level;     // twips per tick
        int ticksUp;   // moves while hidden
        int ticksDown; // moves until past the screen height
    } const cases[] = {
        {1, 50, 20, 30},  // 11070 -> 10070; 10070 -> 11570 > 11520
        {2, 100, 20, 25}, // 11070 -> 9070; 9070 -> 11570
    };
    for (const Case& c : cases) {
        const AlertGeometry g = screen1024x768();
        AlertAnimation a(g, c.slot);
        EXPECT_EQ(a.top(), 11070) << "created below the work area";
        const auto first = a.start(1, false);
        ASSERT_TRUE(first);
        EXPECT_FALSE(first->topmost) << "not shown yet";
        EXPECT_EQ(a.level(), c.level);
        for (int n = 1; n <= c.ticksUp; ++n) {
            const AlertStep s = a.tick();
            ASSERT_EQ(s.top, 11070 - n * c.level) << n;
            ASSERT_FALSE(s.topmost);
        }
        const AlertStep pin = a.tick();
        EXPECT_EQ(pin.topmost, true) << "shown when it reaches its place";
        EXPECT_EQ(pin.top, g.slotTop(c.slot));
        // The tick that pins the window is already the first of the second's 100.
        EXPECT_EQ(a.remaining(), 99);
        for (int n = 0; n < 99; ++n)
            ASSERT_FALSE(a.tick().top);
        const AlertStep away = a.tick();
        EXPECT_EQ(away.topmost, false);
        EXPECT_EQ(away.top, g.slotTop(c.slot) + c.level);
        // The first move down was taken above, and closing costs a tick of its own: slot 1 makes
        // 29 more moves, from 10120 to 11570, and closes on the 30th tick.
        EXPECT_EQ(ticksToClose(a), c.ticksDown) << c.slot;
    }
}

// 21474837 seconds would be 2147483700 ticks, more than the 2147483647 a signed 32-bit integer
// holds; one second less still fits. A refused animation does not ask to close either.
TEST(AlertAnimation, SecondsThatOverflowStartNothing) {
    AlertAnimation a(screen1024x768(), 1);
    EXPECT_FALSE(a.start(21474837, true));
    EXPECT_FALSE(a.started());
    EXPECT_FALSE(a.tick().close);
    AlertAnimation b(screen1024x768(), 1);
    ASSERT_TRUE(b.start(21474836, true));
    EXPECT_EQ(b.remaining(), 2147483600);
}

} // namespace
} // namespace zw::alert
