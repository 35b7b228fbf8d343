/*
 * Checks how netlink socket dumps become table rows, how the requests for them are laid out, and
 * how rows are counted when only some can be kept. Input comes from recorded kernel answers, from
 * messages built byte by byte by the helpers below, and in one test from the running kernel. The
 * builders write records with sequence number 7 unless told otherwise, and the parse wrapper
 * passes 0, which accepts any sequence. Addresses and ports stay in network byte order from
 * message to row, so expected values are built in the same form.
 */
#include "platform/linux/InetDiagDump.h"
#include "platform/linux/NetlinkChannel.h"
#include "platform/linux/SocketEndListener.h"

#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <unistd.h>

using namespace zw::platform;

namespace {

// A failed open is only an EXPECT, since gtest's ASSERT macros cannot be used in a function that
// returns a value. The empty bytes then make the caller's own check for Done fail, as an empty
// input parses to More.
QByteArray recorded(const char* name) {
    QFile f(QStringLiteral(ZW_TEST_DATA_DIR "/tcp_diag/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

NetAddress addr(std::array<unsigned char, 4> b) {
    return mappedIPv4(b.data());
}

// A text that does not parse makes value() throw, which gtest reports as a failure of the running
// test.
NetAddress addr6(const char* text) {
    return parseNetAddress(QString::fromLatin1(text)).value();
}

// Copies four bytes as they lie in memory, without a byte swap, to compare with the big-endian
// words of a request. Pass 12 to get the IPv4 part of a mapped address.
std::uint32_t firstWord(const NetAddress& a, std::size_t from) {
    std::uint32_t w;
    std::memcpy(&w, a.data() + from, 4);
    return w;
}

// Compare the result only with other values in this form, never with a plain port number: 0x1f,
// 0x90 is port 8080, yet on a little-endian machine the value is 0x901f.
std::uint32_t port(unsigned char hi, unsigned char lo) {
    std::uint32_t p = 0;
    const unsigned char b[2] = {hi, lo};
    std::memcpy(&p, b, 2); // the two bytes first in memory, as the kernel's be16
    return p;
}

struct Socket {
    std::uint8_t linuxState = 1;
    std::array<unsigned char, 4> src{127, 0, 0, 1};
    std::array<unsigned char, 2> sport{0x1f, 0x90};
    std::array<unsigned char, 4> dst{127, 0, 0, 1};
    std::array<unsigned char, 2> dport{0x9c, 0x41};
    std::uint32_t inode = 4242;
    std::uint8_t family = AF_INET;
    NetAddress src6{}; // the addresses of an AF_INET6 socket
    NetAddress dst6{};
    std::uint32_t uid = 1000;
};

// One SOCK_DIAG_BY_FAMILY message, with a trailing attribute like the kernel sends.
QByteArray message(const Socket& s, std::uint32_t seq = 7) {
    // Zeroed first, so the fields that are not set below, such as timers and queues, are the same
    // in every message.
    inet_diag_msg m{};
    m.idiag_family = s.family;
    m.idiag_state = s.linuxState;
    std::memcpy(&m.id.idiag_sport, s.sport.data(), 2);
    std::memcpy(&m.id.idiag_dport, s.dport.data(), 2);
    if (s.family == AF_INET6) {
        std::memcpy(m.id.idiag_src, s.src6.data(), 16);
        std::memcpy(m.id.idiag_dst, s.dst6.data(), 16);
    } else {
        // An IPv4 address fills only the first of the four words; the other three stay zero.
        std::memcpy(&m.id.idiag_src[0], s.src.data(), 4);
        std::memcpy(&m.id.idiag_dst[0], s.dst.data(), 4);
    }
    m.idiag_uid = s.uid;
    // The 64-bit cookie travels as two words, the low one first. These two must come out of the
    // parser as 0x5511223344.
    m.id.idiag_cookie[0] = 0x11223344;
    m.id.idiag_cookie[1] = 0x55;
    m.idiag_inode = s.inode;
    const unsigned char attr[8] = {8, 0, 8, 0, 0, 0, 0, 0}; // INET_DIAG_SHUTDOWN-like
    nlmsghdr h{};
    // The length covers header, record and attribute: 16 + 72 + 8 = 96 bytes. The parser finds the
    // next message by it, so it has to change along with the parts appended below.
    h.nlmsg_len = NLMSG_HDRLEN + sizeof m + sizeof attr;
    h.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    h.nlmsg_flags = NLM_F_MULTI;
    h.nlmsg_seq = seq;
    QByteArray out(reinterpret_cast<const char*>(&h), sizeof h);
    out += QByteArray(reinterpret_cast<const char*>(&m), sizeof m);
    out += QByteArray(reinterpret_cast<const char*>(attr), sizeof attr);
    // Netlink messages start on 4-byte boundaries, and the tests join them by plain concatenation.
    // 96 is aligned already, so this adds bytes only if the parts above change size.
    out.resize(NLMSG_ALIGN(out.size()), '\0');
    return out;
}

// Builds the message that ends a dump (NLMSG_DONE) or reports a result (NLMSG_ERROR). The error is
// a negative errno, or 0 for success. In both types it is the first integer after the header, so
// one layout serves for both.
QByteArray control(std::uint16_t type, int error, std::uint32_t seq = 7) {
    nlmsghdr h{};
    h.nlmsg_len = NLMSG_HDRLEN + sizeof(nlmsgerr);
    h.nlmsg_type = type;
    h.nlmsg_seq = seq;
    nlmsgerr e{};
    e.error = error;
    return QByteArray(reinterpret_cast<const char*>(&h), sizeof h) +
           QByteArray(reinterpret_cast<const char*>(&e), sizeof e);
}

// Sequence 0 takes messages of any request, while another value skips those that do not carry it.
// The default kind is TCP.
DumpStatus parse(const QByteArray& bytes, std::vector<TcpTableRow>& rows, std::uint32_t seq = 0,
                 const DumpKind& kind = {}) {
    return parseInetDiagDump(bytes.constData(), std::size_t(bytes.size()), rows, seq, kind);
}

} // namespace

TEST(TcpDiagDump, RecordedDumpGivesEveryRowWithProgramStates) {
    std::vector<TcpTableRow> rows;
    ASSERT_EQ(parse(recorded("states.bin"), rows), DumpStatus::Done);
    // Has to stop the test on a mismatch, because the loop below indexes the ten expected entries
    // by the number of rows.
    ASSERT_EQ(rows.size(), 10u);
    struct Expect {
        std::uint32_t state;
        std::array<unsigned char, 4> local;
        unsigned localPort;
        std::array<unsigned char, 4> remote;
        unsigned remotePort;
    };
    // Listed in the order of the recording, since rows must come out in dump order.
    const Expect expected[] = {
        {TcpState::Listening, {127, 0, 0, 1}, 8080, {0, 0, 0, 0}, 0},
        {TcpState::Listening, {10, 0, 0, 7}, 80, {0, 0, 0, 0}, 0},
        {TcpState::Established, {10, 0, 0, 7}, 80, {10, 0, 0, 1}, 40005},
        {TcpState::SynSent, {10, 0, 0, 1}, 40004, {10, 0, 0, 7}, 80},
        {TcpState::Established, {10, 0, 0, 1}, 40005, {10, 0, 0, 7}, 80},
        {TcpState::CloseWait, {127, 0, 0, 1}, 8080, {127, 0, 0, 1}, 40002},
        {TcpState::Established, {127, 0, 0, 1}, 40001, {127, 0, 0, 1}, 8080},
        {TcpState::FinWait2, {127, 0, 0, 1}, 40002, {127, 0, 0, 1}, 8080},
        {TcpState::TimeWait, {127, 0, 0, 1}, 40003, {127, 0, 0, 1}, 8080},
        {TcpState::Established, {127, 0, 0, 1}, 8080, {127, 0, 0, 1}, 40001},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const Expect& e = expected[i];
        EXPECT_EQ(rows[i].state, e.state);
        EXPECT_EQ(rows[i].localAddr, addr(e.local));
        // Splits the readable number into its network bytes: 8080 becomes 0x1f and 0x90.
        EXPECT_EQ(rows[i].localPort, port(e.localPort >> 8, e.localPort & 0xff));
        EXPECT_EQ(rows[i].remoteAddr, addr(e.remote));
        EXPECT_EQ(rows[i].remotePort, port(e.remotePort >> 8, e.remotePort & 0xff));
        EXPECT_NE(rows[i].cookie, 0u);
    }
    // A socket in TIME_WAIT belongs to no process any more; the others have an inode.
    EXPECT_EQ(rows[8].inode, 0u);
    // Row 0 is a listener and row 6 an established connection, both still owned by a process.
    EXPECT_NE(rows[0].inode, 0u);
    EXPECT_NE(rows[6].inode, 0u);
}

TEST(TcpDiagDump, RecordedDumpMatchesOnlyItsOwnSequence) {
    std::vector<TcpTableRow> rows;
    // Every message of an earlier request is skipped, its end included.
    EXPECT_EQ(parse(recorded("states.bin"), rows, 8), DumpStatus::More);
    // The next parse uses the same vector, so its count of 10 relies on nothing having been added
    // here.
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(parse(recorded("states.bin"), rows, 7), DumpStatus::Done);
    EXPECT_EQ(rows.size(), 10u);
}

// The expected values are written as numbers instead of TcpState names, so a renumbering of the
// constants fails here. States that Linux does not define, such as 13, give 0 but still produce a
// row.
TEST(TcpDiagDump, LinuxStatesMapToTheProgramsNumbers) {
    const std::pair<std::uint8_t, std::uint32_t> cases[] = {
        {1, 5},  // ESTABLISHED
        {2, 3},  // SYN_SENT
        {3, 4},  // SYN_RECV
        {4, 6},  // FIN_WAIT1
        {5, 7},  // FIN_WAIT2
        {6, 11}, // TIME_WAIT
        {7, 1},  // CLOSE
        {8, 8},  // CLOSE_WAIT
        {9, 10}, // LAST_ACK
        {10, 2}, // LISTEN
        {11, 9}, // CLOSING
        {12, 4}, // NEW_SYN_RECV: a half-open request, shown as SYN_RCVD
        {0, 0},  {13, 0}, {255, 0},
    };
    for (const auto& [linuxState, expected] : cases) {
        std::vector<TcpTableRow> rows;
        // The default peer matters for state 7: a TCP socket in CLOSE without a peer is taken as
        // merely bound and gives no row, which would break the count of one.
        Socket s;
        s.linuxState = linuxState;
        EXPECT_EQ(parse(message(s) + control(NLMSG_DONE, 0), rows), DumpStatus::Done);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].state, expected) << int(linuxState);
    }
}

TEST(TcpDiagDump, PortsAndAddressesKeepTheirNetworkBytes) {
    Socket s;
    s.sport = {0, 80};
    s.src = {10, 0, 0, 7};
    std::vector<TcpTableRow> rows;
    parse(message(s), rows);
    ASSERT_EQ(rows.size(), 1u);
    // Looks at the bytes in memory rather than at the number, so the check states the byte order
    // directly: port 80 is 0 followed by 80.
    unsigned char bytes[4];
    std::memcpy(bytes, &rows[0].localPort, 4);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 80);
    EXPECT_EQ(rows[0].localAddr, addr({10, 0, 0, 7})); // held mapped
    EXPECT_EQ(rows[0].family, AddressFamily::IPv4);
    EXPECT_EQ(rows[0].protocol, Protocol::Tcp);
    EXPECT_EQ(rows[0].uid, 1000u);
    EXPECT_EQ(rows[0].inode, 4242u);
    // The high word 0x55 is shifted up by 32 bits and joined with the low word 0x11223344.
    EXPECT_EQ(rows[0].cookie, 0x5511223344ull);
}

// Rows read before an error stay in the vector, so a caller has to look at the status and not just
// at the rows. Bytes that stop without an end message are More, as a dump spans several datagrams,
// whereas a length that cannot be right is an Error.
TEST(TcpDiagDump, BadAndPartialInput) {
    Socket s;
    const QByteArray one = message(s);
    struct Case {
        const char* what;
        QByteArray bytes;
        DumpStatus status;
        std::size_t rows;
    };
    // A whole, well-formed record of a family the table does not show: it is skipped without an
    // error, and parsing goes on.
    Socket local = s;
    local.family = AF_UNIX;
    // The cut message claims 96 bytes but only 84 are there. The short header claims 4, less than
    // the 16 of a header itself; its size is passed explicitly because the literal contains zero
    // bytes. In the random bytes the length reads 0xa5a5a5a5, far beyond the 300 given.
    const Case cases[] = {
        {"two datagrams' worth, no end yet", one + one, DumpStatus::More, 2},
        {"end of dump", one + control(NLMSG_DONE, 0), DumpStatus::Done, 1},
        {"dump ended by an error", one + control(NLMSG_DONE, -4), DumpStatus::Error, 1},
        {"error message", control(NLMSG_ERROR, -1), DumpStatus::Error, 0},
        {"message longer than the bytes", one.left(one.size() - 12), DumpStatus::Error, 0},
        {"header length below a header", QByteArray("\x04\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16),
         DumpStatus::Error, 0},
        {"another family", message(local), DumpStatus::More, 0},
        {"empty", QByteArray(), DumpStatus::More, 0},
        {"random bytes", QByteArray(300, '\xa5'), DumpStatus::Error, 0},
    };
    for (const Case& c : cases) {
        std::vector<TcpTableRow> rows;
        EXPECT_EQ(parse(c.bytes, rows), c.status) << c.what;
        EXPECT_EQ(rows.size(), c.rows) << c.what;
    }
}

TEST(TcpDiagDump, LargeDumpKeepsEveryRow) {
    QByteArray bytes;
    Socket s;
    for (int i = 0; i < 2500; ++i) {
        // Counting from 1 makes each row recognisable, so the last inode of 2500 shows that the
        // end of the dump arrived and stayed in order.
        s.inode = std::uint32_t(i + 1);
        bytes += message(s);
    }
    bytes += control(NLMSG_DONE, 0);
    std::vector<TcpTableRow> rows;
    EXPECT_EQ(parse(bytes, rows), DumpStatus::Done);
    ASSERT_EQ(rows.size(), 2500u);
    EXPECT_EQ(rows.back().inode, 2500u);
}

TEST(TcpDiagDump, DestroyRequestNamesTheSocket) {
    TcpTableRow row;
    row.localAddr = addr({127, 0, 0, 1});
    row.localPort = port(0x1f, 0x90);
    row.remoteAddr = addr({127, 0, 0, 2});
    row.remotePort = port(0x9c, 0x41);
    // Gives the two halves different values, 7 high and 9 low, so a swap of the words would be
    // noticed below.
    row.cookie = 0x0000000700000009ull;
    const QByteArray bytes = sockDestroyRequest(row, 3);
    // The struct mirrors the request on the wire, header directly followed by body. Both parts are
    // aligned to 4 bytes, so there is no padding between them, and the size check has to come
    // before the copy.
    struct {
        nlmsghdr h;
        inet_diag_req_v2 r;
    } req;
    ASSERT_EQ(std::size_t(bytes.size()), sizeof req);
    std::memcpy(&req, bytes.constData(), sizeof req);
    EXPECT_EQ(req.h.nlmsg_type, SOCK_DESTROY);
    EXPECT_EQ(req.h.nlmsg_flags, NLM_F_REQUEST | NLM_F_ACK);
    EXPECT_EQ(req.h.nlmsg_seq, 3u);
    EXPECT_EQ(req.r.sdiag_family, AF_INET);
    EXPECT_EQ(req.r.sdiag_protocol, IPPROTO_TCP);
    EXPECT_EQ(req.r.id.idiag_sport, std::uint16_t(row.localPort));
    EXPECT_EQ(req.r.id.idiag_dport, std::uint16_t(row.remotePort));
    // For AF_INET the kernel expects the bare four bytes in the first word, so the mapped prefix
    // must have been dropped.
    EXPECT_EQ(req.r.id.idiag_src[0], firstWord(row.localAddr, 12));
    EXPECT_EQ(req.r.id.idiag_dst[0], firstWord(row.remoteAddr, 12));
    EXPECT_EQ(req.r.id.idiag_cookie[0], 9u);
    EXPECT_EQ(req.r.id.idiag_cookie[1], 7u);

    row.cookie = 0; // unknown: let the kernel match addresses and ports only
    // The temporary array lives until the end of the full expression, so its bytes are still valid
    // while memcpy runs.
    std::memcpy(&req, sockDestroyRequest(row, 3).constData(), sizeof req);
    EXPECT_EQ(req.r.id.idiag_cookie[0], INET_DIAG_NOCOOKIE);
    EXPECT_EQ(req.r.id.idiag_cookie[1], INET_DIAG_NOCOOKIE);

    // An IPv6 socket, also one talking to an IPv4-mapped peer, is named by all 16 bytes.
    for (const char* remote : {"2001:db8::2", "::ffff:127.0.0.2"}) {
        SCOPED_TRACE(remote);
        row.family = AddressFamily::IPv6;
        row.localAddr = addr6("2001:db8::1");
        row.remoteAddr = addr6(remote);
        std::memcpy(&req, sockDestroyRequest(row, 4).constData(), sizeof req);
        EXPECT_EQ(req.r.sdiag_family, AF_INET6);
        EXPECT_EQ(req.r.sdiag_protocol, IPPROTO_TCP);
        EXPECT_EQ(std::memcmp(req.r.id.idiag_src, row.localAddr.data(), 16), 0);
        EXPECT_EQ(std::memcmp(req.r.id.idiag_dst, row.remoteAddr.data(), 16), 0);
    }
}

TEST(TcpDiagDump, IPv6SocketsKeepTheirSixteenBytes) {
    Socket s;
    s.family = AF_INET6;
    s.src6 = addr6("::1");
    s.dst6 = addr6("::ffff:10.0.0.7"); // an IPv4 peer of an IPv6 socket
    std::vector<TcpTableRow> rows;
    ASSERT_EQ(parse(message(s) + control(NLMSG_DONE, 0), rows), DumpStatus::Done);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].family, AddressFamily::IPv6);
    EXPECT_EQ(rows[0].localAddr, addr6("::1"));
    // A mapped peer equals the same IPv4 address taken from an IPv4 socket. Only the family field
    // tells the two sockets apart.
    EXPECT_EQ(rows[0].remoteAddr, addr({10, 0, 0, 7}));
    EXPECT_EQ(rows[0].state, TcpState::Established);
}

TEST(TcpDiagDump, UdpSocketsBySendingListeningAndConnected) {
    // Protocol, then the first and last ephemeral port, both inclusive. UDP has no listening
    // state, so for a socket without a peer the local port decides: 40000 lies in the range and
    // counts as a sender, 5353 and 61000 lie outside and count as listeners.
    const DumpKind udp{Protocol::Udp, 32768, 60999};
    struct Case {
        const char* what;
        std::uint8_t linuxState;
        unsigned localPort;
        std::array<unsigned char, 4> dst;
        unsigned remotePort;
        std::uint32_t state;
    };
    const Case cases[] = {
        {"connected", 1, 40000, {10, 0, 0, 7}, 53, TcpState::Established},
        {"unconnected on an ephemeral port: sends", 7, 40000, {0, 0, 0, 0}, 0, TcpState::Closed},
        {"the range's ends are ephemeral", 7, 32768, {0, 0, 0, 0}, 0, TcpState::Closed},
        {"the range's ends are ephemeral", 7, 60999, {0, 0, 0, 0}, 0, TcpState::Closed},
        {"unconnected on a chosen port: listens", 7, 5353, {0, 0, 0, 0}, 0, TcpState::Listening},
        {"above the range: listens", 7, 61000, {0, 0, 0, 0}, 0, TcpState::Listening},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Socket s;
        s.linuxState = c.linuxState;
        // Splits the port into network bytes: 40000 is 0x9c40, so 0x9c comes first and 0x40
        // second.
        s.sport = {std::uint8_t(c.localPort >> 8), std::uint8_t(c.localPort & 0xff)};
        s.dst = c.dst;
        s.dport = {std::uint8_t(c.remotePort >> 8), std::uint8_t(c.remotePort & 0xff)};
        std::vector<TcpTableRow> rows;
        // The same CLOSE state without a peer gives no row under the TCP kind; under UDP it is an
        // ordinary socket and has to be kept.
        parse(message(s), rows, 0, udp);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].protocol, Protocol::Udp);
        EXPECT_EQ(rows[0].state, c.state);
    }
}

TEST(TcpDiagDump, DumpRequestsForEachFamilyAndProtocol) {
    struct {
        nlmsghdr h;
        inet_diag_req_v2 r;
    } req;
    std::memcpy(&req, inetDiagDumpRequest(5, AF_INET6, Protocol::Tcp).constData(), sizeof req);
    EXPECT_EQ(req.r.sdiag_family, AF_INET6);
    EXPECT_EQ(req.r.sdiag_protocol, IPPROTO_TCP);
    // Bit n of the mask asks for Linux state n, so TCP gets bits 1 to 12.
    EXPECT_EQ(req.r.idiag_states, 0x1ffeu);
    std::memcpy(&req, inetDiagDumpRequest(5, AF_INET, Protocol::Udp).constData(), sizeof req);
    EXPECT_EQ(req.r.sdiag_family, AF_INET);
    EXPECT_EQ(req.r.sdiag_protocol, IPPROTO_UDP);
    // Connected (ESTABLISHED) and unconnected (CLOSE) UDP sockets.
    EXPECT_EQ(req.r.idiag_states, (1u << 1) | (1u << 7));
}

// Uses the older request form, with inet_diag_req as its body and TCPDIAG_GETSOCK as its type.
// That type already implies TCP, so the body has no protocol field, and AF_UNSPEC leaves the
// family open.
TEST(TcpDiagDump, OneRequestAsksForTcpOfBothFamilies) {
    struct {
        nlmsghdr h;
        inet_diag_req r;
    } req;
    const QByteArray bytes = tcpDumpRequestBothFamilies(5);
    ASSERT_EQ(std::size_t(bytes.size()), sizeof req);
    std::memcpy(&req, bytes.constData(), sizeof req);
    EXPECT_EQ(req.h.nlmsg_type, TCPDIAG_GETSOCK);
    EXPECT_EQ(req.h.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
    EXPECT_EQ(req.r.idiag_family, AF_UNSPEC);
    EXPECT_EQ(req.r.idiag_states, 0x1ffeu);
    EXPECT_EQ(req.r.idiag_ext, 0);

    // Its answer comes under its own message type.
    Socket s;
    // Only the message type differs from a usual answer, so the header is copied out, changed and
    // copied back. Without the parser knowing this second type, the rows of the single walk would
    // be lost.
    QByteArray answer = message(s);
    nlmsghdr h;
    std::memcpy(&h, answer.constData(), sizeof h);
    h.nlmsg_type = TCPDIAG_GETSOCK;
    std::memcpy(answer.data(), &h, sizeof h);
    std::vector<TcpTableRow> rows;
    EXPECT_EQ(parse(answer + control(NLMSG_DONE, 0), rows), DumpStatus::Done);
    EXPECT_EQ(rows.size(), 1u);
}

// The one walk must give exactly what the two family dumps give, on the real kernel.
TEST(TcpDiagDump, OneWalkGivesWhatTheTwoFamilyDumpsGive) {
    // Opens a listener on the loopback address. The port stays 0, so the kernel picks a free one
    // and parallel runs do not collide. Returns -1 if the bind or listen fails.
    auto listener = [](int family) {
        const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 a6{};
        sockaddr_in a4{};
        a6.sin6_family = AF_INET6;
        a6.sin6_addr = in6addr_loopback;
        a4.sin_family = AF_INET;
        a4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = family == AF_INET6
                            ? ::bind(fd, reinterpret_cast<sockaddr*>(&a6), sizeof a6) == 0
                            : ::bind(fd, reinterpret_cast<sockaddr*>(&a4), sizeof a4) == 0;
        return ok && ::listen(fd, 1) == 0 ? fd : -1;
    };
    const int v4 = listener(AF_INET);
    const int v6 = listener(AF_INET6);
    // Comes before the check of the IPv4 socket, so a machine without IPv6 skips the test instead
    // of failing it.
    if (v6 < 0) {
        ::close(v4);
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    ASSERT_GE(v4, 0);
    // Sends one dump request over a channel of its own and returns the cookies of the rows in the
    // answer. A failed request is reported with its errno and gives an empty list, so the lookups
    // below fail too.
    auto rowsOf = [](const QByteArray& request) {
        NetlinkChannel channel(NETLINK_SOCK_DIAG);
        std::vector<std::uint64_t> cookies;
        const auto answer = channel.ask(request);
        EXPECT_TRUE(answer) << "errno " << channel.lastError();
        if (answer)
            for (const NetlinkMessage& m : *answer) {
                // The record is copied out as a whole, so a payload shorter than it must not reach
                // the memcpy.
                if (std::size_t(m.payload.size()) < sizeof(inet_diag_msg))
                    continue;
                inet_diag_msg d;
                std::memcpy(&d, m.payload.constData(), sizeof d);
                // Gives no value for a record that the table does not show.
                if (const auto row = inetDiagRow(d, {}))
                    cookies.push_back(row->cookie);
            }
        std::sort(cookies.begin(), cookies.end());
        return cookies;
    };
    // Other sockets of the machine may come and go between the dumps: look for ours.
    auto cookieOf = [](int fd) {
        // SO_COOKIE returns the same 64-bit number that the dumps carry, which identifies a socket
        // without comparing addresses and ports. 0 stands for a failed call here.
        std::uint64_t cookie = 0;
        socklen_t length = sizeof cookie;
        return ::getsockopt(fd, SOL_SOCKET, SO_COOKIE, &cookie, &length) == 0 ? cookie : 0;
    };
    auto has = [](const std::vector<std::uint64_t>& rows, std::uint64_t cookie) {
        return std::find(rows.begin(), rows.end(), cookie) != rows.end();
    };
    // Cookies and dumps are all taken while both listeners are open; after a close the descriptor
    // could not be asked and the socket would be missing from a dump.
    const std::uint64_t c4 = cookieOf(v4);
    const std::uint64_t c6 = cookieOf(v6);
    const auto v4Only = rowsOf(inetDiagDumpRequest(0, AF_INET));
    const auto v6Only = rowsOf(inetDiagDumpRequest(0, AF_INET6));
    const auto both = rowsOf(tcpDumpRequestBothFamilies());
    ::close(v4);
    ::close(v6);
    // A cookie of 0 would make the lookups below meaningless, so it ends the test. Both sockets
    // are closed by now, and leaving early leaks no descriptor.
    ASSERT_NE(c4, 0u);
    ASSERT_NE(c6, 0u);
    // Checks the absence of the other family as well; otherwise a family dump that returned both
    // would pass, and the comparison with the single walk would prove nothing.
    EXPECT_TRUE(has(v4Only, c4) && !has(v4Only, c6));
    EXPECT_TRUE(has(v6Only, c6) && !has(v6Only, c4));
    EXPECT_TRUE(has(both, c4)) << "the IPv4 listener is missing from the one walk";
    EXPECT_TRUE(has(both, c6)) << "the IPv6 listener is missing from the one walk";
}

TEST(TcpDiagDump, EphemeralPortRangeText) {
    using Range = std::optional<std::pair<std::uint16_t, std::uint16_t>>;
    // Tab and space both separate the numbers, and a line end may follow. A reversed range, port
    // 0, a number above 65535 or a missing second number gives no range at all instead of a
    // corrected one.
    EXPECT_EQ(parsePortRange("32768\t60999\n"), (Range{{32768, 60999}}));
    EXPECT_EQ(parsePortRange("1024 65535"), (Range{{1024, 65535}}));
    EXPECT_EQ(parsePortRange("60999 32768"), Range{});
    EXPECT_EQ(parsePortRange("0 100"), Range{});
    EXPECT_EQ(parsePortRange("1 70000"), Range{});
    EXPECT_EQ(parsePortRange("32768"), Range{});
    EXPECT_EQ(parsePortRange(""), Range{});
}

// The result has three kinds: 0 for success, a positive errno for a refusal (-1 in the message
// becomes 1), and a negative number when the bytes hold no acknowledgement for this request. The
// last covers a foreign sequence number and 10 bytes, too few for the 16-byte header.
TEST(TcpDiagDump, AcknowledgementCarriesTheErrno) {
    const QByteArray ok = control(NLMSG_ERROR, 0, 3);
    const QByteArray denied = control(NLMSG_ERROR, -1, 3);
    EXPECT_EQ(netlinkAckError(ok.constData(), std::size_t(ok.size()), 3), 0);
    EXPECT_EQ(netlinkAckError(denied.constData(), std::size_t(denied.size()), 3), 1);
    EXPECT_LT(netlinkAckError(ok.constData(), std::size_t(ok.size()), 4), 0);
    EXPECT_LT(netlinkAckError(ok.constData(), 10, 3), 0);
}

TEST(TcpDiagDump, DumpRequestAsksOnlyForTheStatesTheTableNames) {
    // With only the sequence given, the defaults for family and protocol apply.
    const QByteArray bytes = inetDiagDumpRequest(5);
    struct {
        nlmsghdr h;
        inet_diag_req_v2 r;
    } req;
    ASSERT_EQ(std::size_t(bytes.size()), sizeof req);
    std::memcpy(&req, bytes.constData(), sizeof req);
    EXPECT_EQ(req.h.nlmsg_type, SOCK_DIAG_BY_FAMILY);
    EXPECT_EQ(req.h.nlmsg_flags, NLM_F_REQUEST | NLM_F_DUMP);
    // Linux states 1 (ESTABLISHED) to 12 (NEW_SYN_RECV); bit 13 would add the
    // sockets that are only bound (Linux 6.7+), bit 0 is no state.
    EXPECT_EQ(req.r.idiag_states, 0x1ffeu);
    EXPECT_EQ(req.r.idiag_ext, 0);
}

// Recorded on Linux 6.18 with a request for every state (the old mask): the kernel
// sent the bound-only socket as a CLOSE row without a peer.
TEST(TcpDiagDump, RecordedBoundOnlySocketIsNotARow) {
    const QByteArray bytes = recorded("bound_only.bin");
    // Reports a missing recording by itself, before the parse turns it into a puzzling status.
    ASSERT_FALSE(bytes.isEmpty());
    std::vector<TcpTableRow> rows;
    ASSERT_EQ(parse(bytes, rows), DumpStatus::Done);
    ASSERT_EQ(rows.size(), 3u);
    for (const TcpTableRow& r : rows) {
        // 0xb8, 0x13 is 184 * 256 + 19 = 47123.
        EXPECT_NE(r.localPort, port(0xb8, 0x13)) << "bound-only port 47123 listed";
        EXPECT_NE(r.state, TcpState::Closed);
    }
    // A closing connection that still names its peer stays a CLOSED row.
    Socket closing;
    closing.linuxState = 7;
    rows.clear();
    parse(message(closing), rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].state, TcpState::Closed);
}

TEST(TcpDiagDump, TallyKeepsLiveRowsFirstAndCountsEveryOne) {
    std::vector<TcpTableRow> whole;
    const QByteArray dump = recorded("states.bin");
    ASSERT_EQ(parse(dump, whole), DumpStatus::Done);
    // Room for no row, for some, for exactly the ten there are, and for more than there are.
    for (const std::size_t keep :
         {std::size_t(0), std::size_t(3), std::size_t(10), std::size_t(50)}) {
        SCOPED_TRACE(keep);
        TcpTableCount count;
        ASSERT_EQ(tallyInetDiagDump(dump.constData(), std::size_t(dump.size()), count, keep, 7),
                  DumpStatus::Done);
        // The total counts the rows met, not the rows kept, so it is 10 even when keep is 0.
        EXPECT_EQ(count.total, whole.size());
        // The first rows of each rank, live connections before listeners before closing.
        std::vector<TcpTableRow> ranked = whole;
        // The sort is stable, so rows of equal rank stay in dump order and the cut below takes the
        // earliest of them.
        std::stable_sort(ranked.begin(), ranked.end(),
                         [](const auto& a, const auto& b) { return keepRank(a) < keepRank(b); });
        ranked.resize(std::min(keep, whole.size()));
        // The kept rows may come in any order; only which ones were kept is compared.
        EXPECT_TRUE(std::is_permutation(count.rows.begin(), count.rows.end(), ranked.begin(),
                                        ranked.end()));
        EXPECT_EQ(count.rows.size(), ranked.size());
        // The counts per state also cover the rows that were not kept, so they are the same for
        // each value of keep.
        EXPECT_EQ(count.states[TcpState::Listening], 2u);
        EXPECT_EQ(count.states[TcpState::Established], 4u);
        EXPECT_EQ(count.states[TcpState::TimeWait], 1u);
    }
    // Split over datagrams, the count goes on where the last one stopped.
    TcpTableCount count;
    // An established socket and one in TIME_WAIT, with no end message: the first datagram of a
    // longer dump.
    const QByteArray first = message({}) + message({.linuxState = 6});
    ASSERT_EQ(tallyInetDiagDump(first.constData(), std::size_t(first.size()), count, 1, 7),
              DumpStatus::More);
    const QByteArray last = message({.linuxState = 10}) + control(NLMSG_DONE, 0);
    // The same count object is passed again, so its total reaches 2 + 1 = 3 while the single kept
    // row stays within the limit of 1.
    ASSERT_EQ(tallyInetDiagDump(last.constData(), std::size_t(last.size()), count, 1, 7),
              DumpStatus::Done);
    EXPECT_EQ(count.total, 3u);
    EXPECT_EQ(count.rows.size(), 1u);
    EXPECT_EQ(count.states[TcpState::TimeWait], 1u);
    EXPECT_EQ(count.states[TcpState::Listening], 1u);
}

// With little room, a row that ranks higher has to push out one already kept, whatever the dump
// order. Keeping simply the first rows would lose an established connection that follows hundreds
// of TIME_WAIT ones.
TEST(TcpDiagDump, AFloodOfClosingSocketsNeverHidesALiveOne) {
    // Linux states: 1 established, 6 TIME_WAIT, 4 FIN_WAIT1, 8 CLOSE_WAIT, 10 listening.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> states; // in dump order
        std::size_t keep;
        std::vector<std::uint32_t> keptStates; // the program's numbers, in any order
    };
    std::vector<std::uint8_t> flood(400, 6);
    // Puts the 400 TIME_WAIT sockets between the two given lists. The first list is taken by
    // value, so it can be extended in place.
    auto with = [&flood](std::vector<std::uint8_t> before, std::vector<std::uint8_t> after) {
        before.insert(before.end(), flood.begin(), flood.end());
        before.insert(before.end(), after.begin(), after.end());
        return before;
    };
    // In the first case the three places are full of TIME_WAIT rows when the established one
    // arrives and replaces one of them. In the sixth, FIN_WAIT1 first gains the only place and
    // then loses it to the established socket.
    const std::vector<Case> cases = {
        {"established after the flood", with({}, {1}), 3, {11, 11, 5}},
        {"established before the flood", with({1}, {}), 3, {5, 11, 11}},
        {"listener and established after", with({}, {10, 1}), 2, {2, 5}},
        {"more live rows than room", with({1, 1}, {1}), 2, {5, 5}},
        {"FIN_WAIT1 outlasts TIME_WAIT", with({}, {4, 8}), 3, {11, 6, 8}},
        {"live before closing", with({}, {4, 1}), 1, {5}},
        {"nothing to keep", with({1}, {}), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray first;
        QByteArray rest;
        for (std::size_t i = 0; i < c.states.size(); ++i) {
            Socket s{.linuxState = c.states[i]};
            // Uses the index as source port so that the rows differ: 400 is 0x0190, giving the
            // bytes 0x01 and 0x90.
            s.sport = {std::uint8_t(i >> 8), std::uint8_t(i)};
            (i < c.states.size() / 2 ? first : rest) += message(s);
        }
        rest += control(NLMSG_DONE, 0);
        TcpTableCount count;
        // One keeper serves both halves of the dump, so a row kept from the first datagram can
        // still be replaced by one from the second.
        TableRowKeeper keeper(count, c.keep);
        ASSERT_EQ(tallyInetDiagDump(first.constData(), std::size_t(first.size()), keeper, 7),
                  DumpStatus::More);
        ASSERT_EQ(tallyInetDiagDump(rest.constData(), std::size_t(rest.size()), keeper, 7),
                  DumpStatus::Done);
        EXPECT_EQ(count.total, c.states.size());
        // The TIME_WAIT sockets that found no room are still counted, all 400 of them.
        EXPECT_EQ(count.states[TcpState::TimeWait], flood.size());
        std::vector<std::uint32_t> kept;
        for (const TcpTableRow& r : count.rows)
            kept.push_back(r.state);
        EXPECT_TRUE(
            std::is_permutation(kept.begin(), kept.end(), c.keptStates.begin(), c.keptStates.end()))
            << ::testing::PrintToString(kept);
        // Stated separately to show a wrong number of kept rows by itself, for example when keep
        // is 0.
        EXPECT_EQ(kept.size(), c.keptStates.size());
    }
}

namespace {

// A socket's announcement from a destroy group: the record and its INET_DIAG_PROTOCOL.
QByteArray announcement(const Socket& s, std::uint8_t protocol) {
    QByteArray m = message(s, 0);
    nlmsghdr h;
    std::memcpy(&h, m.constData(), sizeof h);
    // Takes the 72-byte record alone, leaving out the old header and the trailing attribute. The
    // protocol attribute is then added, and netlinkRequest puts a new header with the right length
    // in front.
    QByteArray body = m.mid(NLMSG_HDRLEN, qsizetype(sizeof(inet_diag_msg)));
    appendAttribute(body, INET_DIAG_PROTOCOL, QByteArray(1, char(protocol)));
    return netlinkRequest(SOCK_DIAG_BY_FAMILY, 0, body, 0);
}

} // namespace

TEST(SocketEndAnnouncements, EndedSocketsWithTheirProtocolUidAndTuple) {
    // The port range is needed for UDP, where it separates sockets that send from those that
    // listen. The protocol of each row comes from its announcement, as the third row shows by
    // being UDP under a TCP kind.
    const DumpKind kind{Protocol::Tcp, 32768, 60999};
    Socket tcp4;
    tcp4.linuxState = 7; // CLOSE, peer kept
    tcp4.uid = 65534;
    Socket tcp6 = tcp4;
    tcp6.family = AF_INET6;
    tcp6.src6 = addr6("::1");
    tcp6.dst6 = addr6("::1");
    // In state CLOSE without a peer, as a TCP listener looks once it has ended; it never was a
    // connection and gives no row.
    Socket listener = tcp4;
    listener.dst = {0, 0, 0, 0};
    listener.dport = {0, 0};
    Socket udpSend = listener;    // unconnected, on an ephemeral port
    udpSend.sport = {0x9c, 0x41}; // 40001
    // Keeps the default source port 8080, below the ephemeral range, so it counts as a listener
    // and is left out.
    Socket udpListen = listener;  // unconnected, on port 8080
    // Seven messages, of which the first, second and fourth give rows. Besides the two listeners,
    // a protocol that is neither TCP nor UDP is dropped, and so is the last message, which carries
    // no protocol attribute.
    const QByteArray bytes = announcement(tcp4, IPPROTO_TCP) + announcement(tcp6, IPPROTO_TCP) +
                             announcement(listener, IPPROTO_TCP) +
                             announcement(udpSend, IPPROTO_UDP) +
                             announcement(udpListen, IPPROTO_UDP) +
                             announcement(tcp4, 132 /* SCTP */) + message(tcp4, 0);
    const std::vector<TcpTableRow> rows =
        parseEndedSockets(bytes.constData(), std::size_t(bytes.size()), kind);
    // The checks below index three rows, so another count has to end the test here.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].protocol, Protocol::Tcp);
    EXPECT_EQ(rows[0].family, AddressFamily::IPv4);
    EXPECT_EQ(rows[0].uid, 65534u);
    EXPECT_EQ(rows[0].remoteAddr, addr({127, 0, 0, 1}));
    EXPECT_EQ(rows[0].state, TcpState::Closed);
    EXPECT_EQ(rows[1].family, AddressFamily::IPv6);
    EXPECT_EQ(rows[1].remoteAddr, addr6("::1"));
    EXPECT_EQ(rows[2].protocol, Protocol::Udp);
    // The port shows that the UDP row is the sender on 40001 and not the listener on 8080.
    EXPECT_EQ(rows[2].localPort, port(0x9c, 0x41));
}
