#include "alert/AlertSlotRegister.h"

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
    EXPECT_EQ(reg.mask(), 0x0f);
}

TEST(AlertSlotRegister, SlotEightIsSharedAndNeverHeld) {
    AlertSlotRegister reg;
    for (int k = 1; k <= 7; ++k)
        ASSERT_EQ(reg.take(), k);
    EXPECT_EQ(reg.take(), 8);
    EXPECT_EQ(reg.take(), 8); // the ninth shares slot 8
    reg.release(8);
    EXPECT_EQ(reg.mask(), 0x7f);
    reg.release(5);
    EXPECT_EQ(reg.take(), 5);
}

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
