#pragma once

#include <QtGlobal>

#include <optional>

namespace zw::shell {

// What a click on the tray icon asks for.
enum class TrayAction {
    Click,       // a left click: the dialogs opened from the tray close
    DoubleClick, // a left double-click: the main window shows
    Menu,        // a right click: the tray menu, while the window is hidden
};

// Turns the tray's activations into the three actions. StatusNotifierItem hosts report
// every left click as one activation and never a double-click, so two activations
// within the desktop's double-click interval count as one double-click. The first of
// them has already acted as a click, as it does before every double-click.
class TrayClicks {
public:
    enum class Activation { Trigger, DoubleClick, Context, Other };

    explicit TrayClicks(int doubleClickIntervalMs) : intervalMs_(doubleClickIntervalMs) {}

    // The action for one activation at nowMs (a monotonic clock); none for others.
    std::optional<TrayAction> activated(Activation activation, qint64 nowMs);

private:
    int intervalMs_;
    std::optional<qint64> pendingSince_; // a single activation that may become a double-click
};

} // namespace zw::shell
