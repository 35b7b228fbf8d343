#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace zw::platform {

// The four facts of the connection state, as bits.
namespace ConnectionFlag {
inline constexpr std::uint32_t Modem = 0x01;
inline constexpr std::uint32_t Lan = 0x02;
inline constexpr std::uint32_t Proxy = 0x04;
inline constexpr std::uint32_t Offline = 0x20;
} // namespace ConnectionFlag

struct ConnectionState {
    bool online = false;
    std::uint32_t flags = 0;
};

class ConnectivitySource {
public:
    virtual ~ConnectivitySource() = default;
    virtual ConnectionState state() const = 0;
    // The machine's first IPv4 address that is not loopback; nullopt when it has none.
    virtual std::optional<QString> localIPv4() const = 0;
};

} // namespace zw::platform
