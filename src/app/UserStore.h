#pragma once

#include <QSettings>

#include <memory>

namespace zw::app {

// The per-user store (~/.config/zelkwatch/zelkwatch.conf), opened once per run and handed,
// read only, to the platform and the bindings: [samba] Config, [dns] MaxSize and Filename,
// [app] Filename, [tool] GlobalIpUrl, [metrics] Dir. The connection list's binding writes
// what the window remembers ([connections]) to the same file through a QSettings of its own.
std::unique_ptr<const QSettings> openUserStore();

} // namespace zw::app
