#pragma once

#include <QLineF>
#include <QList>
#include <optional>
#include <vector>

namespace zw::display {

// r(x): x rounded to the nearest whole coordinate, ties to even; nullopt when
// it does not fit a 16-bit signed coordinate.
std::optional<int> roundCoord(double x);

// What the graph draws, in the drawing area's logical units.
struct TrendFrame {
    double width = 0;  // W
    double height = 0; // H
    double gridX = 0;  // grid space X in units
    double gridY = 0;  // grid space Y in units
    double step = 0;   // grid step in units
    double minValue = 0;
    double maxValue = 100;
};

struct TrendPicture {
    QList<int> horizontal; // y of each horizontal grid line, bottom to top
    QList<int> vertical;   // x of each vertical grid line, left to right
    QList<QLineF> curve;   // curve segments, oldest first
    bool overflow = false; // the area does not fit 16-bit coordinates: nothing drawn
};

// The grid and the curve for the samples (oldest first, newest drawn at x = W).
// A grid spacing that rounds to 0 draws no lines in that direction; with
// MaxValue equal to MinValue there is no scale and no curve. Segments that lie
// wholly left of the area are left out (they would be clipped anyway).
TrendPicture plotTrend(const TrendFrame& frame, const std::vector<float>& samples);

} // namespace zw::display
