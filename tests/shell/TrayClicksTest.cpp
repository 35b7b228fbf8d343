/*
 * Feeds lists of timed activations to a TrayClicks built with an interval of 400 and compares the
 * actions that come back. The times are plain numbers supplied by the cases, so nothing waits for
 * a real clock. Each case starts with a fresh object, because an activation's result depends on
 * those before it.
 */
#include "shell/TrayClicks.h"

#include <gtest/gtest.h>

#include <vector>

using T = zw::shell::TrayAction;
using zw::shell::TrayClicks;
using A = TrayClicks::Activation;

namespace {

struct Click {
    A activation;
    qint64 atMs;
};

std::vector<T> actionsOf(const std::vector<Click>& clicks) {
    TrayClicks tray(400);
    std::vector<T> out;
    // An activation may yield no action, as the middle click does, and then adds nothing to the
    // result.
    for (const Click& c : clicks)
        if (const auto code = tray.activated(c.activation, c.atMs))
            out.push_back(*code);
    return out;
}

} // namespace

TEST(TrayClicks, ActivationsBecomeTheClassicActions) {
    struct Case {
        const char* what;
        std::vector<Click> clicks;
        std::vector<T> actions;
    };
    // The limit is inclusive: 1400 - 1000 = 400 still makes a pair, 401 does not. A completed pair
    // is used up, so the third quick click at 1200 counts as a new single one although the second
    // came only 100 earlier.
    const Case cases[] = {
        {"single", {{A::Trigger, 1000}}, {T::Click}},
        {"two within the interval",
         {{A::Trigger, 1000}, {A::Trigger, 1300}},
         {T::Click, T::DoubleClick}},
        {"two exactly at the interval",
         {{A::Trigger, 1000}, {A::Trigger, 1400}},
         {T::Click, T::DoubleClick}},
        {"two apart", {{A::Trigger, 1000}, {A::Trigger, 1401}}, {T::Click, T::Click}},
        {"three quick: a double-click, then a new single",
         {{A::Trigger, 1000}, {A::Trigger, 1100}, {A::Trigger, 1200}},
         {T::Click, T::DoubleClick, T::Click}},
        {"four quick: two double-clicks",
         {{A::Trigger, 0}, {A::Trigger, 100}, {A::Trigger, 200}, {A::Trigger, 300}},
         {T::Click, T::DoubleClick, T::Click, T::DoubleClick}},
        {"host that reports the double-click itself",
         {{A::Trigger, 1000}, {A::DoubleClick, 1200}, {A::Trigger, 1300}},
         {T::Click, T::DoubleClick, T::Click}},
        {"right click between two left clicks breaks the pair",
         {{A::Trigger, 1000}, {A::Context, 1100}, {A::Trigger, 1200}},
         {T::Click, T::Menu, T::Click}},
        {"middle click does nothing", {{A::Other, 1000}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(actionsOf(c.clicks), c.actions) << c.what;
}
