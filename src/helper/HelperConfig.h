#pragma once

#include <QString>

#include <optional>

namespace zw::helper {

// The administrator's settings of the helper. Only a file that root owns and only root may
// change is read: the helper runs as root, and the Samba configuration it names decides
// which server's clients may be signalled.
struct HelperConfig {
    QString sambaConfig; // empty: Samba's own default

    static constexpr const char* DefaultPath = "/etc/zelkwatch/helper.conf";
    // nullopt with a reason when the file exists but may not be trusted or read;
    // the defaults when it does not exist.
    static std::optional<HelperConfig> load(const QString& path, QString* reason);
};

} // namespace zw::helper
