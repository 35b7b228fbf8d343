#pragma once

#include "platform/NeighbourTable.h"

#include <QByteArray>
#include <QString>

namespace zw::tools {

inline const QString SendArpFailed = QStringLiteral("(SendARP call failed)");
// How long a MAC look-up waits for the answer of an address.
inline constexpr int MacWaitMs = 1000;

// Each byte as two upper-case hexadecimal digits, joined by ":" (00:1B:44:11:3A:B7).
QString macText(const QByteArray& bytes);

// The MAC text of a dotted IPv4 address: empty for an empty address (nothing is asked),
// SendArpFailed when the address is no address, is 0.0.0.0, or no usable link-layer
// address comes within waitMs (none at all, or one whose first four bytes are zero).
QString GetMacText(const QString& address, platform::NeighbourTable& table, int waitMs = MacWaitMs);

} // namespace zw::tools
