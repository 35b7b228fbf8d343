#pragma once

#include "platform/JournalSink.h"

namespace zw::platform {

// Keeps every entry sent, in order.
class FakeJournal : public JournalSink {
public:
    bool send(const std::vector<QByteArray>& fields) override {
        entries.push_back(fields);
        return accept;
    }
    std::vector<std::vector<QByteArray>> entries;
    bool accept = true;
};

} // namespace zw::platform
