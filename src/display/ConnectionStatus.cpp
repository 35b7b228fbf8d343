/*
 * Turns connection flag bits into the text for the main window. The connection type persists
 * between calls, so going online without a type bit shows the type seen last.
 */
#include "ConnectionStatus.h"

#include <QCoreApplication>

namespace zw::display {

void ConnectionStatus::UpdateConnectionText(std::uint32_t flags) {
    using namespace platform::ConnectionFlag;
    // These tests are not exclusive and the later one wins: Modem and Proxy together give the
    // proxy text.
    if (flags & Modem)
        texts_[0] = QCoreApplication::translate("zw::display::ConnectionStatus", "ﾓﾃﾞﾑ");
    if (flags & Lan)
        texts_[0] = QStringLiteral("LAN");
    if (flags & Proxy)
        texts_[0] = QCoreApplication::translate("zw::display::ConnectionStatus", "ﾌﾟﾛｸｼ");
    // The offline text leaves out the type, but texts_[0] keeps it for the next online call.
    if (flags & Offline)
        texts_[2] = QCoreApplication::translate("zw::display::ConnectionStatus", "接続 : ｵﾌﾗｲﾝ");
    else
        texts_[2] = QCoreApplication::translate("zw::display::ConnectionStatus", "接続 : ｵﾝﾗｲﾝ＞") +
                    texts_[0];
}

std::optional<QString> localAddressLine(const std::optional<QString>& address) {
    if (!address)
        return std::nullopt;
    return QCoreApplication::translate("zw::display::ConnectionStatus", "ﾛｰｶﾙIP : ") + *address;
}

} // namespace zw::display
