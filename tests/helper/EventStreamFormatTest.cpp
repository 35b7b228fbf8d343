// The byte form of the helper's connection-event stream: what the helper writes reads back
// the same, and a reader refuses every packet that is cut short, too long or not well formed.
#include "platform/helper/EventStream.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zw::platform;
namespace stream = zw::platform::helper::stream;

namespace {

// Builds an event whose fields a test can tell apart after a round trip. Only a Closed event gets
// a lifetime, and the cookie includes the pid, so events with different pids also differ in their
// rows.
ConnectionEvent event(ConnectionEventKind kind, std::uint32_t pid, const QString& comm,
                      const QString& path, AddressFamily family = AddressFamily::IPv4,
                      Protocol protocol = Protocol::Tcp) {
    ConnectionEvent e;
    e.kind = kind;
    e.pid = pid;
    e.comm = comm;
    e.programPath = path;
    e.netnsCookie = 0x1122334455667788ull;
    e.monotonicNs = 123456789012345ull;
    e.lifetimeNs = kind == ConnectionEventKind::Closed ? 5000 : 0;
    e.row.state = TcpState::Established;
    e.row.family = family;
    e.row.protocol = protocol;
    // All 16 bytes are filled for IPv4 too. Local bytes run from 0x00 to 0x0f and remote ones from
    // 0xf0 to 0xff, so swapped or shifted addresses cannot look alike.
    for (std::size_t i = 0; i < 16; ++i) {
        e.row.localAddr[i] = std::uint8_t(i);
        e.row.remoteAddr[i] = std::uint8_t(0xf0 + i);
    }
    e.row.localPort = 0x3412;
    e.row.remotePort = 0xbb01;
    e.row.cookie = 0xdeadbeef00ull + pid;
    e.row.uid = 1000;
    return e;
}

// Joins the packets' events in packet order and sums their drops, as a reader of the stream would.
// A packet that does not decode fails the test but is skipped, so the remaining ones are still
// read.
ConnectionEventBatch decodeAll(const std::vector<QByteArray>& packets) {
    ConnectionEventBatch all;
    for (const QByteArray& p : packets) {
        auto b = stream::decodePacket(p.constData(), std::size_t(p.size()));
        EXPECT_TRUE(b);
        if (!b)
            continue;
        all.dropped += b->dropped;
        for (auto& e : b->events)
            all.events.push_back(std::move(e));
    }
    return all;
}

} // namespace

TEST(EventStreamFormat, BatchesReadBackAsWritten) {
    // The mix covers both families and protocols, a pid of 0 with empty texts, and Japanese texts,
    // whose length in bytes is not their length in characters.
    const std::vector<ConnectionEvent> events = {
        event(ConnectionEventKind::Connecting, 4242, QStringLiteral("curl"),
              QStringLiteral("/usr/bin/curl")),
        event(ConnectionEventKind::Accepted, 0, {}, {}, AddressFamily::IPv6),
        event(ConnectionEventKind::Datagram, 7, QStringLiteral("ブラウザ"),
              QStringLiteral("/opt/ツール/ブラウザ"), AddressFamily::IPv6, Protocol::Udp),
        event(ConnectionEventKind::Closed, 99, QStringLiteral("sshd"),
              QStringLiteral("/usr/sbin/sshd")),
    };
    struct Case {
        const char* what;
        ConnectionEventBatch batch;
        std::size_t packets;
    };
    // Drops alone still need a packet to carry them, while a batch with neither events nor drops
    // must give no packet at all.
    const std::vector<Case> cases = {
        {"events and drops", {events, 7}, 1},
        {"drops only", {{}, 12}, 1},
        {"nothing", {{}, 0}, 0},
    };
    for (const Case& c : cases) {
        const auto packets = stream::encodePackets(c.batch);
        EXPECT_EQ(packets.size(), c.packets) << c.what;
        const auto back = decodeAll(packets);
        EXPECT_EQ(back.events, c.batch.events) << c.what;
        EXPECT_EQ(back.dropped, c.batch.dropped) << c.what;
    }
}

TEST(EventStreamFormat, ALargeBatchIsSplitIntoPacketsWithinTheLimit) {
    ConnectionEventBatch batch;
    batch.dropped = 3;
    // Each path is 4,003 bytes, so the paths alone come to about 8 MB. The pid rises with i, which
    // makes a lost or reordered event visible when the lists are compared.
    for (std::uint32_t i = 0; i < 2000; ++i)
        batch.events.push_back(event(ConnectionEventKind::Connected, i + 1,
                                     QStringLiteral("p%1").arg(i),
                                     QStringLiteral("/x/") + QString(4000, QLatin1Char('a'))));
    const auto packets = stream::encodePackets(batch);
    EXPECT_GT(packets.size(), 100u);
    for (const QByteArray& p : packets)
        EXPECT_LE(std::size_t(p.size()), stream::MaxPacketSize);
    const auto back = decodeAll(packets);
    EXPECT_EQ(back.events, batch.events);
    // decodeAll() sums the drops of all packets, so the 3 must be told once in the whole split:
    // repeated in two headers it would read back as 6.
    EXPECT_EQ(back.dropped, 3u);
}

TEST(EventStreamFormat, TextsBeyondTheirLimitsAreLeftOut) {
    // The slash makes this one byte longer than the limit, as each of these characters takes one
    // byte. The comm below is also one over.
    const QString longPath = QLatin1Char('/') + QString(stream::MaxPathBytes, QLatin1Char('p'));
    const QString longComm(int(stream::MaxCommBytes) + 1, QLatin1Char('c'));
    const auto back = decodeAll(
        stream::encodePackets({{event(ConnectionEventKind::Connected, 5, longComm, longPath)}, 0}));
    ASSERT_EQ(back.events.size(), 1u);
    // A text that is too long is dropped whole, not cut to fit, so a reader never takes a
    // shortened path for a real one. The event itself stays, with its pid.
    EXPECT_TRUE(back.events[0].comm.isEmpty());
    EXPECT_TRUE(back.events[0].programPath.isEmpty());
    EXPECT_EQ(back.events[0].pid, 5u);
}

TEST(EventStreamFormat, EveryShortenedPacketIsRefused) {
    const auto packets = stream::encodePackets(
        {{event(ConnectionEventKind::Connected, 1, QStringLiteral("a"), QStringLiteral("/b")),
          event(ConnectionEventKind::Failed, 2, QStringLiteral("cc"), QStringLiteral("/dd"))},
         1});
    ASSERT_EQ(packets.size(), 1u);
    const QByteArray& whole = packets[0];
    // Tries each length from 0 to one byte short of the whole, so the cut falls in the header, in
    // the fixed part of either event and within the texts.
    for (qsizetype n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(stream::decodePacket(whole.constData(), std::size_t(n))) << n << " bytes";
    EXPECT_FALSE(stream::decodePacket(nullptr, 0));
}

TEST(EventStreamFormat, MalformedPacketsAreRefused) {
    const auto packets = stream::encodePackets(
        {{event(ConnectionEventKind::Connected, 1, QStringLiteral("a"), QStringLiteral("/b")),
          event(ConnectionEventKind::Failed, 2, QStringLiteral("cc"), QStringLiteral("/dd"))},
         1});
    const QByteArray valid = packets.at(0);
    // The unchanged packet has to decode first; otherwise the refusals below could come from
    // something other than the one change each case makes.
    ASSERT_TRUE(stream::decodePacket(valid.constData(), std::size_t(valid.size())));
    const std::size_t first = stream::HeaderSize;
    // An event is a fixed part followed by its comm and path without terminators, so the second
    // event starts 3 text bytes after the first one's fixed part.
    const std::size_t second = first + stream::EventFixedSize + 1 + 2; // after "a" and "/b"
    // Returns a changed copy and leaves valid as it was. The type of value sets how many bytes are
    // overwritten, so each case must pass the exact width of its field; memcpy allows offsets that
    // are not aligned.
    auto with = [&](std::size_t offset, auto value) {
        QByteArray p = valid;
        std::memcpy(p.data() + offset, &value, sizeof value);
        return p;
    };
    struct Case {
        const char* what;
        QByteArray packet;
    };
    // Offsets below 24 are in the header, the others count from the start of an event. The packet
    // holds two events, so a count of 3 runs out of data and a count of 1 leaves bytes over. The
    // lengths of 10 go into the second event because only 5 text bytes, "cc" and "/dd", follow it;
    // in the first they would reach into the next event instead of past the end. The last case is
    // one byte over MaxPacketSize.
    const std::vector<Case> cases = {
        {"another magic", with(0, std::uint32_t(0x12345678))},
        {"another version", with(4, std::uint16_t(2))},
        {"another header size", with(6, std::uint16_t(32))},
        {"a reserved header word set", with(20, std::uint32_t(1))},
        {"one event more than it holds", with(16, std::uint32_t(3))},
        {"one event fewer than it holds", with(16, std::uint32_t(1))},
        {"a count beyond any packet", with(16, std::uint32_t(0xffffffff))},
        {"an unknown kind", with(first, std::uint8_t(6))},
        {"an unknown family", with(first + 1, std::uint8_t(2))},
        {"an unknown protocol", with(first + 2, std::uint8_t(2))},
        {"a reserved event byte set", with(first + 3, std::uint8_t(1))},
        {"an unknown state", with(first + 4, std::uint32_t(TcpStateNumbers))},
        {"a local port beyond 16 bits", with(first + 40, std::uint32_t(0x10000))},
        {"a remote port beyond 16 bits", with(first + 44, std::uint32_t(0x10000))},
        {"a comm longer than any", with(first + 88, std::uint16_t(stream::MaxCommBytes + 1))},
        {"a comm past the end", with(second + 88, std::uint16_t(10))},
        {"a path longer than any", with(first + 90, std::uint16_t(stream::MaxPathBytes + 1))},
        {"a path past the end", with(second + 90, std::uint16_t(10))},
        {"a byte after the last event", valid + QByteArray(1, '\0')},
        {"beyond the largest packet",
         valid + QByteArray(qsizetype(stream::MaxPacketSize) - valid.size() + 1, '\0')},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(stream::decodePacket(c.packet.constData(), std::size_t(c.packet.size())))
            << c.what;
}

TEST(EventStreamFormat, DropsAddUpInAPacketHeader) {
    auto packets = stream::encodePackets({{}, 5});
    ASSERT_EQ(packets.size(), 1u);
    // Changes the header of a packet already encoded: the 6 is added to the 5 it carries, and does
    // not replace it.
    stream::addDropped(packets[0], 6);
    const auto back = stream::decodePacket(packets[0].constData(), std::size_t(packets[0].size()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->dropped, 11u);
    EXPECT_TRUE(back->events.empty());
}
