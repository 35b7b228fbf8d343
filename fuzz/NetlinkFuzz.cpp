// Netlink framing and every parser of netlink answers: arbitrary datagrams must never be
// read past their end, and a request built from parts splits back into the same parts.
#include "FuzzSupport.h"

#include "platform/linux/InetDiagDump.h"
#include "platform/linux/ListenerDump.h"
#include "platform/linux/NetlinkChannel.h"
#include "platform/linux/RouteNetlink.h"
#include "platform/linux/SocketEndListener.h"

#include <algorithm>
#include <linux/netlink.h>

#include <map>

using namespace zw::platform;

namespace {

void parseAll(const QByteArray& datagram) {
    const std::vector<NetlinkMessage> messages = splitNetlink(datagram);
    std::size_t total = 0;
    for (const NetlinkMessage& m : messages) {
        total += NLMSG_HDRLEN + std::size_t(m.payload.size());
        for (std::size_t header : {0, 4, 8, 12, 16, 72})
            for (const auto& [type, value] : netlinkAttributes(m.payload, header))
                ZW_FUZZ_CHECK((type & ~NLA_TYPE_MASK) == 0 && value.size() <= m.payload.size());
    }
    ZW_FUZZ_CHECK(total <= std::size_t(datagram.size()));

    parseRoute(messages);
    const auto neighbours = parseNeighbours(messages);
    resolvedLinkAddress(neighbours, IPv4Bytes{10, 0, 0, 1}, 0);
    interfaceOfAddress(messages, IPv4Bytes{127, 0, 0, 1});
    parseLinkAddress(messages);
    for (const TcpListener& l : parseListeners(messages))
        blocksIPv4Wildcard(l);
    std::vector<TcpTableRow> rows;
    const DumpStatus whole =
        parseInetDiagDump(datagram.constData(), std::size_t(datagram.size()), rows, 0);
    // The tally sees the same rows, keeps the first few and counts them all.
    TcpTableCount count;
    const DumpStatus tallied =
        tallyInetDiagDump(datagram.constData(), std::size_t(datagram.size()), count, 3, 0);
    ZW_FUZZ_CHECK(tallied == whole && count.total == rows.size() &&
                  count.rows.size() == std::min<std::size_t>(3, rows.size()));
    parseInetDiagDump(datagram.constData(), std::size_t(datagram.size()), rows, 7);
    // The same bytes as UDP rows, and as announcements of ended sockets.
    const DumpKind udp{Protocol::Udp, 32768, 60999};
    rows.clear();
    parseInetDiagDump(datagram.constData(), std::size_t(datagram.size()), rows, 0, udp);
    for (const TcpTableRow& r :
         parseEndedSockets(datagram.constData(), std::size_t(datagram.size()), udp))
        // An announcement never yields a listener, nor a TCP socket without a peer.
        ZW_FUZZ_CHECK(r.state != TcpState::Listening &&
                      (r.protocol == Protocol::Udp || r.remotePort != 0));
    netlinkAckError(datagram.constData(), std::size_t(datagram.size()), 7);
}

// Builds one request from the input's pieces and checks that it splits back to them.
void roundTrip(const std::uint8_t* data, std::size_t size) {
    zw::fuzz::Cursor in(data, size);
    const std::uint16_t type = std::uint16_t(in.byte() | (in.byte() << 8));
    const std::uint16_t flags = std::uint16_t(in.byte() | (in.byte() << 8));
    const QByteArray header = in.chunk();
    QByteArray body = header;
    std::map<std::uint16_t, QByteArray> expected;
    while (!in.empty()) {
        const std::uint16_t attrType =
            std::uint16_t((in.byte() | (in.byte() << 8)) & NLA_TYPE_MASK);
        const QByteArray value = in.chunk();
        appendAttribute(body, attrType, value);
        expected.emplace(attrType, value);
    }
    const QByteArray request = netlinkRequest(type, flags, body);
    const auto messages = splitNetlink(request);
    ZW_FUZZ_CHECK(messages.size() == 1);
    ZW_FUZZ_CHECK(messages[0].type == type && messages[0].flags == flags);
    ZW_FUZZ_CHECK(messages[0].payload == body);
    ZW_FUZZ_CHECK(netlinkAttributes(messages[0].payload, std::size_t(header.size())) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so any read past the datagram's end reaches the sanitizer.
    const QByteArray datagram = zw::fuzz::bytesOf(data, size);
    parseAll(datagram);
    roundTrip(data, size);
    return 0;
}
