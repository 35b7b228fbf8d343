/*
 * Answers connectivity queries from two public fields, read afresh at each call, so a changed
 * value shows at the next query.
 */
#pragma once

#include "platform/ConnectivitySource.h"

namespace zw::platform {

class FakeConnectivity : public ConnectivitySource {
public:
    ConnectionState current{true, ConnectionFlag::Lan};
    std::optional<QString> address = QStringLiteral("192.0.2.10");

    ConnectionState state() const override { return current; }
    std::optional<QString> localIPv4() const override { return address; }
};

} // namespace zw::platform
