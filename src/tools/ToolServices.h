#pragma once

#include "platform/Platform.h"

#include <QUrl>

class QNetworkAccessManager;
class QThreadPool;

namespace zw::tools {

// What the tools window works with. A null service leaves its tool without effect.
struct ToolServices {
    platform::LanBrowser* browser = nullptr;
    platform::NeighbourTable* neighbours = nullptr;
    platform::PortProbe* ports = nullptr;
    platform::MessageSender* messages = nullptr;
    const platform::NameResolver* resolver = nullptr;
    // Where the workers run; null: Qt's global pool. The services must outlive every task
    // started on it.
    QThreadPool* pool = nullptr;
    QNetworkAccessManager* network = nullptr;
    QUrl globalIpUrl;

    // The platform's services; pool, network and URL stay to be filled in.
    static ToolServices from(const platform::Platform& platform);
};

} // namespace zw::tools
