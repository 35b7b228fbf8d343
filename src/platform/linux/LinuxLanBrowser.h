#pragma once

#include "platform/LanBrowser.h"

#include <QMutex>

class QSettings;
struct _SMBCCTX; // NOLINT(bugprone-reserved-identifier): libsmbclient's own name for its context

namespace zw::platform {

// NetBIOS browsing through Samba's client library (libsmbclient): "smb://" lists the
// workgroups the master browsers know, "smb://WORKGROUP" the machines of one. Browsing
// is SMB1 (the RAP server enumeration), so the browse connections allow that dialect
// whatever the client's configuration says; they log on anonymously. The NetBIOS name
// query is Samba's nmblookup.
class LinuxLanBrowser : public LanBrowser {
public:
    struct Options {
        QString configFile; // Samba's configuration; empty: Samba's own
        QString nmblookup = QStringLiteral("nmblookup");
        int timeoutMs = 5000; // per connection, and per name query
    };
    // The options with Samba's configuration file from the per-user store ([samba] Config).
    static Options optionsFromStore(const QSettings& store);

    LinuxLanBrowser();
    explicit LinuxLanBrowser(Options options);

    QStringList workgroups() override;
    QStringList machines(const QString& workgroup) override;
    std::optional<IPv4Bytes> netbiosAddress(const QString& name) override;

    // The address nmblookup printed for a name (its first "a.b.c.d NAME<00>" line).
    static std::optional<IPv4Bytes> parseNmbLookup(const QByteArray& output, const QString& name);

private:
    QStringList list(const QByteArray& url, unsigned int entryType);
    _SMBCCTX* newContext() const;

    Options options_;
    // Samba's client library keeps global state (its configuration among it): one listing
    // at a time. Each listing has a context of its own, and ends it with every connection it
    // opened: a browse connection left open shows on the browser's side as a session of its
    // own for as long as this program runs.
    QMutex mutex_;
};

} // namespace zw::platform
