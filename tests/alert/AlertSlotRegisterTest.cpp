/*
 * Checks two pieces of bookkeeping for alerts, with no window involved: the register that hands
 * out slots, and the budget that bounds how many alerts are alive and sums up those it held back.
 * Both depend on being told when an alert goes, through release() and closed().
 */
#include "alert/AlertSlotRegister.h"
#include "alert/AlertBudget.h"

#include <gtest/gtest.h>

namespace zw::alert {
namespace {

TEST(AlertSlotRegister, TakesTheLowestFreeSlotAndReusesAReleasedOne) {
    AlertSlotRegister reg;
    EXPECT_EQ(reg.take(), 1);
    EXPECT_EQ(reg.take(), 2);
    EXPECT_EQ(reg.take(), 3);
    reg.release(1);
    EXPECT_EQ(reg.take(), 1); // below the others again
    EXPECT_EQ(reg.take(), 4);
    // Bit k - 1 stands for slot k, so slots 1 to 4 give 0x0f.
    EXPECT_EQ(reg.mask(), 0x0f);
}

TEST(AlertSlotRegister, SlotEightIsSharedAndNeverHeld) {
    AlertSlotRegister reg;
    for (int k = 1; k <= 7; ++k)
        ASSERT_EQ(reg.take(), k);
    EXPECT_EQ(reg.take(), 8);
    EXPECT_EQ(reg.take(), 8); // the ninth shares slot 8
    reg.release(8);
    // Slot 8 has no bit, so its release changes nothing and 0x7f still shows slots 1 to 7.
    EXPECT_EQ(reg.mask(), 0x7f);
    reg.release(5);
    EXPECT_EQ(reg.take(), 5);
}

// Release has to clear the bit, not toggle it; a toggle would mark the slot as held at the second
// call.
TEST(AlertSlotRegister, ASecondReleaseDoesNotHoldTheSlotAgain) {
    AlertSlotRegister reg;
    const int slot = reg.take();
    reg.release(slot);
    reg.release(slot);
    EXPECT_FALSE(reg.isHeld(slot));
    EXPECT_EQ(reg.take(), 1);
}

} // namespace
} // namespace zw::alert

namespace zw::alert {
namespace {

TEST(AlertBudget, HoldsBackBeyondTheBoundAndAnnouncesPerColourWhenRoomFrees) {
    constexpr std::uint32_t share = 1, app = 2;
    AlertBudget budget(3);
    EXPECT_TRUE(budget.admit(share));
    EXPECT_TRUE(budget.admit(app));
    EXPECT_TRUE(budget.admit(app));
    EXPECT_EQ(budget.alive(), 3);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(budget.admit(app));
    EXPECT_FALSE(budget.admit(share));
    EXPECT_EQ(budget.heldBack(), 6);
    // One window closes: the colour held back first is announced, counted alive.
    EXPECT_EQ(budget.closed(), (std::vector<AlertBudget::Summary>{{app, 5}}));
    EXPECT_EQ(budget.alive(), 3);
    EXPECT_EQ(budget.closed(), (std::vector<AlertBudget::Summary>{{share, 1}}));
    EXPECT_TRUE(budget.closed().empty());
    // With no summary left to announce, the last close really gives its place back.
    EXPECT_EQ(budget.alive(), 2);
    EXPECT_EQ(budget.heldBack(), 0);
    EXPECT_TRUE(budget.admit(share));
    EXPECT_EQ(AlertBudget::summaryText(5),
              QStringLiteral("[通知]\r\nほかに5件の通知がありました\r\n"));
}

} // namespace
} // namespace zw::alert
