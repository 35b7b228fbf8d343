#pragma once

#include "platform/MessageSender.h"

class QSettings;

namespace zw::platform {

// Directed messages through Samba's client: `smbclient -M` with the text on standard input.
class LinuxMessageSender : public MessageSender {
public:
    struct Options {
        QString smbclient = QStringLiteral("smbclient");
        QString configFile;    // Samba's configuration; empty: Samba's own
        int timeoutMs = 15000; // the whole send: start, connection and delivery
    };
    // The options with Samba's configuration file from the per-user store ([samba] Config).
    static Options optionsFromStore(const QSettings& store);

    LinuxMessageSender();
    explicit LinuxMessageSender(Options options);

    MessageResult sendMessage(const QString& recipient, const QString& sender,
                              const QString& text) override;

    const Options& options() const { return options_; }

private:
    Options options_;
};

} // namespace zw::platform
