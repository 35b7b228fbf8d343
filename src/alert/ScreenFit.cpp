/*
 * Shrinks a frame to the area's size, then clamps its position.
 */
#include "ScreenFit.h"

#include <algorithm>

namespace zw::alert {

QRect fitInside(const QRect& frame, const QRect& area) {
    if (area.isEmpty())
        return frame;
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    // Shrinking first keeps the upper bound from falling below the lower one, as std::clamp
    // requires.
    fitted.moveLeft(std::clamp(fitted.left(), area.left(), area.right() - fitted.width() + 1));
    fitted.moveTop(std::clamp(fitted.top(), area.top(), area.bottom() - fitted.height() + 1));
    return fitted;
}

} // namespace zw::alert
