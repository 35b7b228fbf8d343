#pragma once

#include <QByteArray>
#include <functional>

namespace zw::app {

// Whether the windowed program asks Qt for X11 (QT_QPA_PLATFORM=xcb): on a Wayland
// session a client cannot place its windows, and alert windows must stand in their
// slots at the bottom right. So a Wayland session with an X display (XWayland)
// runs on X11; one without runs on Wayland (alerts then go to the desktop's
// notification service). The user's own QT_QPA_PLATFORM always wins. env reads
// one environment variable (empty when unset).
bool preferX11(const std::function<QByteArray(const char*)>& env);

} // namespace zw::app
