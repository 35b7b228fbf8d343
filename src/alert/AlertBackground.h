#pragma once

#include <QColor>
#include <QImage>
#include <QRegion>

namespace zw::alert {

// The picture behind an alert's message: white at three corners shading into
// the accent colour at the bottom-right, interpolated per pixel over the two
// triangles (0,0)-(W,0)-(W,H) and (0,0)-(W,H)-(0,H); then the frame.
class AlertBackground {
public:
    // Colour share of the accent at pixel (x, y): y / H in the upper-right
    // triangle, x / W in the lower-left one (barycentric weight of (W, H)).
    static double accentShare(int x, int y, int w, int h);
    // One 8-bit channel from white (16-bit 0xFF00) towards the accent's channel x 256.
    static int channel(int accent, double share);

    // square: two one-pixel rectangles, button face outside and accent inside;
    // otherwise two rounded outlines (20 and 18 pixel corners).
    static QImage paint(QSize size, QColor accent, bool square, QColor buttonFace);
    // The window's shape in rounded mode: (0, 0)-(W, H) with 19 x 19 corners.
    static QRegion roundedMask(QSize size);
};

} // namespace zw::alert
