#pragma once

#include <QSettings>

#include <memory>

namespace zw::app {

// The per-user read-only store (~/.config/zelkwatch/zelkwatch.conf), opened once per run
// and handed to the platform and the bindings: [samba] Config, [dns] MaxSize and Filename,
// [app] Filename, [tool] GlobalIpUrl, [metrics] Dir.
std::unique_ptr<const QSettings> openUserStore();

} // namespace zw::app
