#include "ConnectionListMerge.h"

#include <QMultiHash>

namespace zw::connections {

size_t qHash(const ConnectionKey& key, size_t seed) noexcept {
    return qHashMulti(seed, key.cookie, qHashBits(key.localAddr.data(), key.localAddr.size()),
                      qHashBits(key.remoteAddr.data(), key.remoteAddr.size()),
                      (std::uint32_t(key.localPort) << 16) | key.remotePort, key.protocol);
}

ConnectionKey connectionKey(const TcpConnectionRow& row) {
    ConnectionKey k;
    k.cookie = row.Cookie;
    k.localAddr = row.LocalAddr;
    k.remoteAddr = row.RemoteAddr;
    k.localPort = std::uint16_t(row.LocalPort);
    k.remotePort = std::uint16_t(row.RemotePort);
    k.protocol = std::uint8_t(row.Protocol);
    return k;
}

bool isClosing(const TcpConnectionRow& row) {
    if (row.Protocol != platform::Protocol::Tcp)
        return false;
    bool ok = false;
    const std::uint32_t state = row.State.toUInt(&ok);
    if (!ok)
        return false;
    using namespace platform::TcpState;
    return state == Closed || (state >= FinWait1 && state <= TimeWait);
}

ListMerge planListMerge(const QVector<ConnectionItem>& shown,
                        const QVector<ConnectionItem>& incoming) {
    ListMerge plan;
    plan.match.fill(-1, shown.size());
    QMultiHash<ConnectionKey, int> waiting;
    waiting.reserve(shown.size());
    // Inserted backwards, so that of equal keys the first shown line is found first.
    for (qsizetype r = shown.size() - 1; r >= 0; --r)
        waiting.insert(shown[r].key, int(r));
    for (qsizetype i = 0; i < incoming.size(); ++i) {
        const auto it = waiting.find(incoming[i].key);
        if (it == waiting.end()) {
            plan.added.append(int(i));
            continue;
        }
        plan.match[*it] = int(i);
        waiting.erase(it);
    }
    return plan;
}

bool sameShown(const ConnectionItem& a, const ConnectionItem& b) {
    return a.text == b.text && a.localPort == b.localPort && a.remoteHost == b.remoteHost &&
           a.remotePort == b.remotePort && a.state == b.state && a.path == b.path &&
           a.iconName == b.iconName && a.closing == b.closing;
}

} // namespace zw::connections
