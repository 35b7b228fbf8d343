#pragma once

#include <cstdint>

namespace zw::alert {

// Stacking positions of the alert windows: slots 1 to 7 are held one at a
// time (bit k - 1 of the mask); slot 8 is never held, any number may share it.
class AlertSlotRegister {
public:
    static constexpr int SharedSlot = 8;

    // The register that every alert window of the process uses.
    static AlertSlotRegister& processWide();

    // The lowest free slot of 1 to 7, now held; 8 when all seven are held.
    int take();
    // Frees a slot taken earlier; releasing a free slot or slot 8 does nothing.
    void release(int slot);

    std::uint8_t mask() const { return mask_; }
    bool isHeld(int slot) const {
        return slot >= 1 && slot < SharedSlot && (mask_ >> (slot - 1)) & 1;
    }

private:
    std::uint8_t mask_ = 0;
};

} // namespace zw::alert
