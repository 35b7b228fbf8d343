/*
 * Answers from two public fields that a test may change; a pid without an entry in names gives an
 * empty string.
 */
#pragma once

#include "platform/NetworkNamespaces.h"

#include <QHash>

namespace zw::platform {

class FakeNetworkNamespaces : public NetworkNamespaces {
public:
    std::optional<std::uint64_t> own = 1;
    QHash<std::uint32_t, QString> names; // pid -> name

    std::optional<std::uint64_t> ownCookie() const override { return own; }
    QString nameOf(std::uint32_t pid) const override { return names.value(pid); }
};

} // namespace zw::platform
