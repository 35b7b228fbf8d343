#pragma once

#include <QtGlobal>

#include <optional>

namespace zw::shell {

// Turns the tray's activations into the three classic mouse actions (513 left
// down, 515 left double-click, 517 right up). StatusNotifierItem hosts report
// every left click as one activation and never a double-click, so two
// activations within the desktop's double-click interval count as one
// double-click. The first of them has already acted as a left down, as it does
// before every double-click.
class TrayClicks {
public:
    enum class Activation { Trigger, DoubleClick, Context, Other };

    explicit TrayClicks(int doubleClickIntervalMs) : intervalMs_(doubleClickIntervalMs) {}

    // The action for one activation at nowMs (a monotonic clock); none for others.
    std::optional<int> activated(Activation activation, qint64 nowMs);

private:
    int intervalMs_;
    std::optional<qint64> pendingSince_; // a single activation that may become a double-click
};

} // namespace zw::shell
