/*
 * Returns the interface rows and octet counters that a test puts straight into its public fields;
 * an index without an entry gives nullopt, not zero counters.
 */
#pragma once

#include "platform/NetworkInterfaces.h"

#include <map>

namespace zw::platform {

class FakeNetworkInterfaces : public NetworkInterfaces {
public:
    std::vector<InterfaceRow> rows;
    std::map<unsigned, OctetCounters> counterByIndex;

    std::vector<InterfaceRow> interfaces() const override { return rows; }
    std::optional<OctetCounters> counters(unsigned index) const override {
        auto it = counterByIndex.find(index);
        if (it == counterByIndex.end())
            return std::nullopt;
        return it->second;
    }
};

} // namespace zw::platform
