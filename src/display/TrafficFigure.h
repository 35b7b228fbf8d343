#pragma once

#include <QString>

namespace zw::display {

// A tick's traffic figure (octets since the last tick, the difference of two counters) as
// the received and sent labels show it: a whole number below 10^15, else 15 significant
// digits.
QString trafficFigureText(double octets);

} // namespace zw::display
