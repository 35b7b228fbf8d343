#pragma once

#include "platform/NeighbourTable.h"

namespace zw::platform {

// Link-layer addresses from the kernel's neighbour table over netlink. An address that the
// table does not hold yet gets one empty UDP datagram (to the discard port), which makes
// the kernel resolve it; the table's notifications then say when the answer is in. Only
// addresses on a directly attached network are asked for: one behind a gateway has no
// entry of its own, and nothing is sent towards it. This machine's own addresses answer
// with their interface's address.
class LinuxNeighbourTable : public NeighbourTable {
public:
    QByteArray hardwareAddress(const IPv4Bytes& address, int waitMs) override;
};

} // namespace zw::platform
