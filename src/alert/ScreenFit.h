#pragma once

#include <QRect>

namespace zw::alert {

// A window's frame moved, and shrunk where it is larger, so that all of it lies inside
// the screen's work area. An empty area leaves the frame as it is.
QRect fitInside(const QRect& frame, const QRect& area);

} // namespace zw::alert
