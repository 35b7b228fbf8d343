#pragma once

#include "platform/MessageSender.h"

#include <QByteArray>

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
    // What a failed send's output says about the reason: refused, unreachable, timed out,
    // or Failed when it names none of them.
    static MessageResult failureOf(const QByteArray& output);

private:
    Options options_;
};

} // namespace zw::platform
