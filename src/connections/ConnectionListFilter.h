#pragma once

#include "ConnectionListModel.h"

#include <QString>

namespace zw::connections {

// What the list's find box and its closing-states box let through.
struct ConnectionFilter {
    QString text;             // found in any column (program, ports, host, state, path)
    bool hideClosing = false; // leaves out lines on their way to closed, TIME_WAIT included

    bool matches(const ConnectionItem& item) const;
};

// The count beside the find box: lines shown and lines in all, the lines the list's bound
// left out counted in all and told apart.
QString connectionCountText(int shown, int total, const LeftOutRows& leftOut = {});

} // namespace zw::connections
