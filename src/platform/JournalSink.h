#pragma once

#include <QByteArray>

#include <vector>

namespace zw::platform {

// The system journal. One entry is a list of "NAME=value" fields; a value may hold any
// bytes, line breaks and '=' included.
class JournalSink {
public:
    virtual ~JournalSink() = default;
    // False when the journal did not take the entry.
    virtual bool send(const std::vector<QByteArray>& fields) = 0;
};

} // namespace zw::platform
