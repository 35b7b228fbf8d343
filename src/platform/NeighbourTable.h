#pragma once

#include "NameResolver.h"

#include <QByteArray>

namespace zw::platform {

// The link-layer (MAC) addresses of hosts on the local segments.
class NeighbourTable {
public:
    virtual ~NeighbourTable() = default;
    // The link-layer address of an IPv4 address: a host on a directly attached network, or
    // one of this machine's own addresses. When the system does not know it yet, one
    // datagram is sent to the address so that the system resolves it, and the answer is
    // awaited for at most waitMs. Empty when there is none. Call it on a worker thread.
    virtual QByteArray hardwareAddress(const IPv4Bytes& address, int waitMs) = 0;
};

} // namespace zw::platform
