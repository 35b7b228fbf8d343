/*
 * Converts the screen's pixel rectangles to twips and twips back to pixels, rounding to the
 * nearest whole number. At 15 twips per pixel a window of 2400 x 1000 twips is 160 x 67 pixels.
 */
#include "AlertGeometry.h"

#include <QtGlobal>
#include <algorithm>

namespace zw::alert {

// Edges are exclusive (x + width), as a work-area rectangle gives them.
int AlertGeometry::workRight() const {
    return qRound((workArea.x() + workArea.width()) * twipsPerPixelX);
}

int AlertGeometry::workBottom() const {
    return qRound((workArea.y() + workArea.height()) * twipsPerPixelY);
}

int AlertGeometry::slotTop(int slot) const {
    // With the bottom at 6000 twips, slot 7 would stand at -1000 and is put at 0.
    return std::max(0, workBottom() - slot * Height);
}

int AlertGeometry::screenHeight() const {
    return qRound((screen.y() + screen.height()) * twipsPerPixelY);
}

int AlertGeometry::pixelsX(int twips) const {
    return qRound(twips / twipsPerPixelX);
}
int AlertGeometry::pixelsY(int twips) const {
    return qRound(twips / twipsPerPixelY);
}

} // namespace zw::alert
