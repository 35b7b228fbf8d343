#pragma once

#include <QWidget>

namespace zw::display {

class graphMove;

// The main window's traffic graph graphMove2: 6930 x 585 twips, black, from 0
// to 100000, drawing area 6870 x 525 twips (229 steps of 2 pixels).
graphMove* makeGraphMove2(QWidget* parent = nullptr);

} // namespace zw::display
