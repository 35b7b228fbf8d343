/*
 * Packs and unpacks colours with red in the lowest byte, so 0x000000FF is pure red; alpha and the
 * top byte are dropped.
 */
#pragma once

#include <QColor>
#include <cstdint>

namespace zw::settings {

// Colours are stored as 0x00BBGGRR.
inline QColor colorFromRef(std::int32_t ref) {
    const auto v = std::uint32_t(ref);
    return QColor(int(v & 0xff), int((v >> 8) & 0xff), int((v >> 16) & 0xff));
}

inline std::int32_t refFromColor(const QColor& c) {
    return std::int32_t(std::uint32_t(c.red()) | (std::uint32_t(c.green()) << 8) |
                        (std::uint32_t(c.blue()) << 16));
}

} // namespace zw::settings
