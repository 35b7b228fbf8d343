/*
 * Opens the settings with zelkwatch as both organization and application name.
 */
#include "UserStore.h"

namespace zw::app {

std::unique_ptr<const QSettings> openUserStore() {
    return std::make_unique<const QSettings>(QStringLiteral("zelkwatch"),
                                             QStringLiteral("zelkwatch"));
}

} // namespace zw::app
