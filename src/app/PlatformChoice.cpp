/*
 * Fills the choice by testing the effective user id first and the system bus second, so a root run
 * never asks for the helper. A choice with the helper leaves the note empty; the plain one for an
 * ordinary user carries the privilege note.
 */
#include "PlatformChoice.h"

#include "platform/helper/HelperPlatform.h"
#include "platform/linux/LinuxPlatform.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <unistd.h>

namespace zw::app {

QString privilegeNote() {
    return QCoreApplication::translate(
        "zw::app::PlatformChoice",
        "root権限がないため、共有フォルダのセッション監視・自動切断と、"
        "他のユーザーの接続の表示・切断はできません（zelkwatch-helper を導入し、"
        "zelkwatch グループに参加してください）。");
}

QString rootWindowWarning() {
    return QStringLiteral("warning: the window runs as root; run it as your own user and join "
                          "the group zelkwatch (sudo adduser $USER zelkwatch) instead");
}

PlatformChoice choosePlatform(RunKind kind, const QSettings& userStore) {
    PlatformChoice c;
    if (::geteuid() == 0) {
        c.platform = platform::makeLinuxPlatform(userStore);
        // Print and headless runs as root get an empty note.
        if (kind == RunKind::Window)
            c.note = rootWindowWarning();
        return c;
    }
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (platform::helper::HelperClient::reachable(bus)) {
        c.helper = std::make_shared<platform::helper::HelperClient>(bus);
        // The helper platform wraps a Linux platform rather than replacing it, and shares the
        // client with the caller, so c.helper has to be set first.
        c.platform =
            platform::helper::makeHelperPlatform(platform::makeLinuxPlatform(userStore), c.helper);
        return c;
    }
    c.platform = platform::makeLinuxPlatform(userStore);
    c.note = privilegeNote();
    return c;
}

} // namespace zw::app
