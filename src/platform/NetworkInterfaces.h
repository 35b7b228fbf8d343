#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace zw::platform {

// One row of the system's interface table, in the order the system numbers them.
struct InterfaceRow {
    unsigned index = 0;  // kernel interface index
    QString name;        // e.g. "eth0"
    QString description; // name, plus the adapter's model where known
};

struct OctetCounters {
    std::uint64_t received = 0;
    std::uint64_t sent = 0;
};

class NetworkInterfaces {
public:
    virtual ~NetworkInterfaces() = default;
    // All interfaces, sorted by interface index.
    virtual std::vector<InterfaceRow> interfaces() const = 0;
    // Current byte counters of one interface; nullopt when it is gone.
    virtual std::optional<OctetCounters> counters(unsigned index) const = 0;
};

} // namespace zw::platform
