#pragma once

#include <QColor>
#include <QPalette>
#include <cstdint>

namespace zw::display {

// The system button-face colour, the graph's default background.
constexpr std::uint32_t SystemButtonFace = 0x8000000F;

// A 32-bit colour as stored by the controls: 0x00BBGGRR, or the high bit set
// and a system colour index in the low byte, taken from the palette.
QColor oleColor(std::uint32_t value, const QPalette& palette);

constexpr std::uint32_t rgbColor(int red, int green, int blue) {
    return std::uint32_t(red & 0xff) | (std::uint32_t(green & 0xff) << 8) |
           (std::uint32_t(blue & 0xff) << 16);
}

} // namespace zw::display
