#pragma once

#include "LanBrowser.h"
#include "MessageSender.h"
#include "NeighbourTable.h"
#include "PortProbe.h"

#include <memory>

namespace zw::platform {

// The services of the network tools window.
struct NetworkTools {
    std::unique_ptr<LanBrowser> browser;
    std::unique_ptr<NeighbourTable> neighbours;
    std::unique_ptr<PortProbe> ports;
    std::unique_ptr<MessageSender> messages;
};

} // namespace zw::platform
