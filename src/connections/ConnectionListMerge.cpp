#include "ConnectionListMerge.h"

#include <QMultiHash>

namespace zw::connections {

size_t qHash(const ConnectionKey& key, size_t seed) noexcept {
    // The kernel's id tells sockets apart by itself; the tuple only where there is none.
    if (key.cookie != 0)
        return ::qHash(key.cookie, seed);
    return qHashMulti(seed, qHashBits(key.localAddr.data(), key.localAddr.size()),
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
    plan.changed.fill(false, shown.size());
    // Key -> the first shown line with it; the rare repeats (empty slots) wait in order.
    QHash<ConnectionKey, int> first;
    first.reserve(shown.size());
    QMultiHash<ConnectionKey, int> repeats;
    for (qsizetype r = 0; r < shown.size(); ++r) {
        if (first.contains(shown[r].key))
            repeats.insert(shown[r].key, int(r));
        else
            first.insert(shown[r].key, int(r));
    }
    for (qsizetype i = 0; i < incoming.size(); ++i) {
        const auto it = first.find(incoming[i].key);
        if (it == first.end()) {
            plan.added.append(int(i));
            continue;
        }
        plan.match[*it] = int(i);
        plan.changed[*it] = !sameShown(shown[*it], incoming[i]);
        // The next shown line with this key, if any, takes the next incoming one.
        auto more = repeats.find(it.key());
        if (more == repeats.end()) {
            first.erase(it);
            continue;
        }
        // QMultiHash gives the latest insert first; the earliest row is the last of them.
        auto earliest = more;
        for (auto m = more; m != repeats.end() && m.key() == it.key(); ++m)
            earliest = m;
        *it = *earliest;
        repeats.erase(earliest);
    }
    return plan;
}

bool sameShown(const ConnectionItem& a, const ConnectionItem& b) {
    return a.text == b.text && a.localPort == b.localPort && a.remoteHost == b.remoteHost &&
           a.remotePort == b.remotePort && a.state == b.state && a.path == b.path &&
           a.iconName == b.iconName && a.closing == b.closing;
}

} // namespace zw::connections
