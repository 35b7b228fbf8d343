#include "AlertSlotRegister.h"

namespace zw::alert {

AlertSlotRegister& AlertSlotRegister::processWide() {
    static AlertSlotRegister reg;
    return reg;
}

int AlertSlotRegister::take() {
    for (int k = 1; k < SharedSlot; ++k) {
        if (!isHeld(k)) {
            mask_ |= std::uint8_t(1u << (k - 1));
            return k;
        }
    }
    return SharedSlot;
}

void AlertSlotRegister::release(int slot) {
    // Cleared rather than toggled: a second release must not mark the slot held again.
    if (slot >= 1 && slot < SharedSlot)
        mask_ &= std::uint8_t(~(1u << (slot - 1)));
}

} // namespace zw::alert
