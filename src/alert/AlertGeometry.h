#pragma once

#include <QRect>

namespace zw::alert {

// Where alert windows stand, in twips of the screen: flush with the right edge
// of the work area, slot 1 on its bottom edge, each further slot one window
// height higher (never above the top of the screen).
struct AlertGeometry {
    static constexpr int Width = 2400;  // twips
    static constexpr int Height = 1000; // twips

    QRect workArea; // pixels (the screen's available geometry)
    QRect screen;   // pixels (the whole screen)
    double twipsPerPixelX = 15.0;
    double twipsPerPixelY = 15.0;

    int workRight() const;  // R
    int workBottom() const; // B
    int left() const { return workRight() - Width; }
    int slotTop(int slot) const;
    int screenHeight() const;

    // Twips to whole pixels of the screen.
    int pixelsX(int twips) const;
    int pixelsY(int twips) const;
    QSize windowPixels() const { return QSize(pixelsX(Width), pixelsY(Height)); }
};

} // namespace zw::alert
