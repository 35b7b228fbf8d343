/*
 * Settles on X11 only when no Qt platform is preset and a Wayland session also has an X display.
 */
#include "DisplayChoice.h"

namespace zw::app {

bool preferX11(const std::function<QByteArray(const char*)>& env) {
    if (!env("QT_QPA_PLATFORM").isEmpty())
        return false;
    const bool wayland = !env("WAYLAND_DISPLAY").isEmpty() || env("XDG_SESSION_TYPE") == "wayland";
    return wayland && !env("DISPLAY").isEmpty();
}

} // namespace zw::app
