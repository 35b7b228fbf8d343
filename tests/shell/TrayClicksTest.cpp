#include "shell/TrayClicks.h"

#include <gtest/gtest.h>

#include <vector>

using zw::shell::TrayClicks;
using A = TrayClicks::Activation;

namespace {

struct Click {
    A activation;
    qint64 atMs;
};

std::vector<int> actionsOf(const std::vector<Click>& clicks) {
    TrayClicks tray(400);
    std::vector<int> out;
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
        std::vector<int> actions;
    };
    const Case cases[] = {
        {"single", {{A::Trigger, 1000}}, {513}},
        {"two within the interval", {{A::Trigger, 1000}, {A::Trigger, 1300}}, {513, 515}},
        {"two exactly at the interval", {{A::Trigger, 1000}, {A::Trigger, 1400}}, {513, 515}},
        {"two apart", {{A::Trigger, 1000}, {A::Trigger, 1401}}, {513, 513}},
        {"three quick: a double-click, then a new single",
         {{A::Trigger, 1000}, {A::Trigger, 1100}, {A::Trigger, 1200}},
         {513, 515, 513}},
        {"four quick: two double-clicks",
         {{A::Trigger, 0}, {A::Trigger, 100}, {A::Trigger, 200}, {A::Trigger, 300}},
         {513, 515, 513, 515}},
        {"host that reports the double-click itself",
         {{A::Trigger, 1000}, {A::DoubleClick, 1200}, {A::Trigger, 1300}},
         {513, 515, 513}},
        {"right click between two left clicks breaks the pair",
         {{A::Trigger, 1000}, {A::Context, 1100}, {A::Trigger, 1200}},
         {513, 517, 513}},
        {"middle click does nothing", {{A::Other, 1000}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(actionsOf(c.clicks), c.actions) << c.what;
}
