#pragma once

#include "modMAC.h"

#include "platform/LanBrowser.h"
#include "platform/NameResolver.h"
#include "platform/NeighbourTable.h"

#include <QPromise>
#include <QString>
#include <QStringList>

namespace zw::tools {

// The LAN machine list: the network's name, then each workgroup in brackets and its
// machines as "name,address,MAC". Runs on a worker; every step that fails is skipped.
class LanSurvey {
public:
    static inline const QString Provider = QStringLiteral("Microsoft Windows Network");
    static constexpr int MaxDomains = 100;

    // Null services give an empty list (browser), no addresses (resolver) or no MAC
    // look-ups (neighbours).
    LanSurvey(platform::LanBrowser* browser, const platform::NameResolver* resolver,
              platform::NeighbourTable* neighbours, int macWaitMs = MacWaitMs);

    // Reports the lines of the list in order, without line ends, as results of the promise,
    // each as soon as it is complete. Stops between two steps when the promise is cancelled.
    void run(QPromise<QString>& lines) const;

    // The line of one machine: its name, the address ForwardLookup gives (or, failing that,
    // a NetBIOS name query) and the MAC text of that address.
    QString machineLine(const QString& machine) const;
    QString addressOf(const QString& machine) const;

    // The lines as one text, each line ended by CR LF.
    static QString resultText(const QStringList& lines);

private:
    platform::LanBrowser* browser_;
    const platform::NameResolver* resolver_;
    platform::NeighbourTable* neighbours_;
    int macWaitMs_;
};

} // namespace zw::tools
