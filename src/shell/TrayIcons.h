#pragma once

#include "Watch.h"

#include <QIcon>

namespace zw::shell {

// Drawn icons: a monitor, grey when idle, lit when sessions are present,
// and the window's own icon (a monitor with a magnifier) until the first state change.
QIcon trayIcon(TrayIcon which);

} // namespace zw::shell
