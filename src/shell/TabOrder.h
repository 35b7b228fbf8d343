#pragma once

class QWidget;

namespace zw::shell {

// Chains the Tab key through the window's visible controls as they are seen: row by row
// from the top, left to right within a row. Controls whose tops lie within half a line of
// each other count as one row. Widgets added later (a find bar) are placed too when it is
// called again.
void orderTabsByPosition(QWidget* window);

} // namespace zw::shell
