#pragma once

#include "platform/ConnectivitySource.h"

#include <QString>
#include <array>
#include <optional>

namespace zw::display {

// The connection-state texts. Slot 0 keeps the last connection type seen;
// slot 2 is the text the main window shows.
class ConnectionStatus {
public:
    void UpdateConnectionText(std::uint32_t flags);
    const QString& text() const { return texts_[2]; }
    const QString& type() const { return texts_[0]; }

private:
    std::array<QString, 4> texts_;
};

// "ﾛｰｶﾙIP : a.b.c.d", or nullopt when there is no address (the label keeps its text).
std::optional<QString> localAddressLine(const std::optional<QString>& address);

} // namespace zw::display
