/*
 * Paints the picture behind an alert and gives the outline for a rounded window. paint() fills
 * each pixel from accentShare() and channel() first and draws the frame afterwards, so that the
 * frame covers the gradient at the edges.
 */
#include "AlertBackground.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace zw::alert {
namespace {

// An axis-aligned one-pixel line from a towards b, without its last point.
void gdiLine(QPainter& p, QPoint a, QPoint b) {
    // Each part is the sign of the difference, -1, 0 or 1, which makes d one pixel step towards b.
    const QPoint d((b.x() > a.x()) - (b.x() < a.x()), (b.y() > a.y()) - (b.y() < a.y()));
    if (d.isNull())
        return;
    p.drawLine(a, b - d);
}

} // namespace

double AlertBackground::accentShare(int x, int y, int w, int h) {
    if (w <= 0 || h <= 0)
        return 0;
    // The smaller ratio picks the triangle: in a 200 x 100 picture, pixel (50, 50) gives min(0.25,
    // 0.5) = 0.25.
    return std::clamp(std::min(double(x) / w, double(y) / h), 0.0, 1.0);
}

int AlertBackground::channel(int accent, double share) {
    // Works in 16-bit steps and keeps the high byte: accent 0 at share 0.5 gives 32640, and 32640
    // >> 8 is 127.
    const double white = 0xFF00, target = accent * 256.0;
    return int(std::floor(white + (target - white) * share)) >> 8;
}

QImage AlertBackground::paint(QSize size, QColor accent, bool square, QColor buttonFace) {
    QImage img(size, QImage::Format_RGB32);
    const int w = size.width(), h = size.height();
    const int ar = accent.red(), ag = accent.green(), ab = accent.blue();
    for (int y = 0; y < h; ++y) {
        // Format_RGB32 holds one QRgb per pixel, which this cast relies on.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double s = accentShare(x, y, w, h);
            line[x] = qRgb(channel(ar, s), channel(ag, s), channel(ab, s));
        }
    }

    QPainter p(&img);
    if (square) {
        p.setPen(buttonFace);
        // The start points cover three corners; (0, 0) is only ever an end point, so it keeps the
        // gradient's white.
        gdiLine(p, {w - 1, h - 1}, {w - 1, 0});
        gdiLine(p, {w - 1, h - 1}, {0, h - 1});
        gdiLine(p, {w - 1, 0}, {0, 0});
        gdiLine(p, {0, h - 1}, {0, 0});
        p.setPen(accent);
        gdiLine(p, {w - 2, h - 2}, {w - 2, 1});
        gdiLine(p, {w - 2, h - 2}, {1, h - 2});
        gdiLine(p, {w - 2, 1}, {1, 1});
        gdiLine(p, {1, h - 2}, {1, 1});
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(buttonFace);
        p.drawRoundedRect(QRect(0, 0, w - 2, h - 2), 10, 10);
        p.setPen(accent);
        p.drawRoundedRect(QRect(1, 1, w - 4, h - 4), 9, 9);
    }
    return img;
}

QRegion AlertBackground::roundedMask(QSize size) {
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), 9.5, 9.5);
    return QRegion(path.toFillPolygon().toPolygon());
}

} // namespace zw::alert
