/*
 * Checks the Linux networking helpers in two ways. The netlink and listener parsers run on
 * recorded kernel replies, which a small loader splits into messages, so their results don't
 * depend on the machine running the tests. The port probe, neighbour table and name lookup run for
 * real, against loopback sockets, local addresses and a stub script in a temporary directory. The
 * last test builds several kinds of port holder and compares the probe's verdict with that of a
 * plain bind and listen; the holder's sockets have to stay open until both have answered.
 */
#include "platform/linux/LinuxLanBrowser.h"
#include "platform/linux/LinuxNeighbourTable.h"
#include "platform/linux/LinuxPortProbe.h"
#include "platform/linux/ListenerDump.h"
#include "platform/linux/NetlinkChannel.h"
#include "platform/linux/RouteNetlink.h"
#include "support/TempDir.h"

#include <QFile>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <functional>

#include <arpa/inet.h>
#include <unistd.h>

#include <linux/neighbour.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace zw::platform;

namespace {

// The open check doesn't stop the test: if the file can't be opened, a failure naming it is
// recorded and the caller goes on with what an empty buffer splits into.
std::vector<NetlinkMessage> recorded(const char* name) {
    QFile f(QStringLiteral(ZW_TEST_DATA_DIR "/") + QString::fromLatin1(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return splitNetlink(f.readAll());
}

// Bytes fill the array from the front and the rest stays zero, so v6({127, 0, 0, 1}) is 127, 0, 0,
// 1 and twelve zeros, and v6({}) is the wildcard. More than 16 bytes would be written past the
// end.
std::array<std::uint8_t, 16> v6(std::initializer_list<std::uint8_t> bytes) {
    std::array<std::uint8_t, 16> a{};
    std::copy(bytes.begin(), bytes.end(), a.begin());
    return a;
}

} // namespace

TEST(Netlink, MessagesAndAttributesStopAtWhatDoesNotFit) {
    // Four bytes stand in for the fixed header that precedes attributes in a real payload; the 4
    // passed to netlinkAttributes below skips them. The value "abc" is three bytes long on
    // purpose: netlink aligns attributes to four bytes, so the walk must step over padding to find
    // type 9.
    QByteArray body(4, '\x01');
    appendAttribute(body, 7, QByteArrayLiteral("abc"));
    appendAttribute(body, 9, QByteArrayLiteral("wxyz"));
    appendAttribute(body, 7, QByteArrayLiteral("second"));
    const QByteArray one = netlinkRequest(20, 1, body);
    const auto messages = splitNetlink(one + one);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, 20);
    EXPECT_EQ(messages[0].payload, body);
    const auto attrs = netlinkAttributes(messages[0].payload, 4);
    EXPECT_EQ(attrs.size(), 2u);
    EXPECT_EQ(attrs.at(7), QByteArrayLiteral("abc")); // the first of two
    EXPECT_EQ(attrs.at(9), QByteArrayLiteral("wxyz"));

    // Cut anywhere, the bytes give the whole messages before the cut and nothing after.
    for (qsizetype cut = 0; cut < one.size() * 2; ++cut)
        EXPECT_EQ(splitNetlink((one + one).left(cut)).size(), std::size_t(cut / one.size())) << cut;
    // Cuts shorter than 4 end inside the fixed header, so the starting offset itself lies past the
    // data. Two is the upper bound because the body holds just the types 7 and 9.
    for (qsizetype cut = 0; cut < body.size(); ++cut)
        EXPECT_LE(netlinkAttributes(body.left(cut), 4).size(), 2u);
    // A header that claims more than there is ends the walk.
    QByteArray lying = one;
    // The message length is the first header field, in host byte order. Setting its first byte to
    // 0xff makes it at least 255 on either byte order, more than this short message has.
    lying[0] = char(0xff);
    EXPECT_TRUE(splitNetlink(lying).empty());
}

TEST(RouteNetlink, RecordedNeighbourTable) {
    const auto entries = parseNeighbours(recorded("rtnetlink/neighbours.bin"));
    ASSERT_EQ(entries.size(), 4u); // and the kernel's own 0.0.0.0 on lo
    const NeighbourEntry peer{
        2, NUD_REACHABLE, {10, 216, 0, 1}, QByteArray::fromHex("000a959d6816")};
    EXPECT_NE(std::find(entries.begin(), entries.end(), peer), entries.end());

    // An interface of 0 means no restriction: the second row finds the entry that the first finds
    // on interface 2, while interface 3 finds nothing. An absent value means no usable entry,
    // which differs from the six zero bytes expected in the last row.
    struct Case {
        IPv4Bytes address;
        int interface;
        std::optional<QByteArray> expected;
    };
    const Case cases[] = {
        {{10, 216, 0, 1}, 2, QByteArray::fromHex("000a959d6816")},
        {{10, 216, 0, 1}, 0, QByteArray::fromHex("000a959d6816")},
        {{10, 216, 0, 50}, 2, QByteArray::fromHex("001122334455")}, // permanent
        {{10, 216, 0, 60}, 2, std::nullopt},                        // incomplete
        {{10, 216, 0, 1}, 3, std::nullopt},                         // another interface
        {{10, 216, 0, 99}, 2, std::nullopt},
        {{0, 0, 0, 0}, 1, QByteArray(6, '\0')}, // no ARP there: an answer, if a useless one
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolvedLinkAddress(entries, c.address, c.interface), c.expected)
            << int(c.address[3]) << " on " << c.interface;

    // A failed entry keeps its old address; it is no answer.
    NeighbourEntry failed = peer;
    failed.state = NUD_FAILED;
    EXPECT_EQ(resolvedLinkAddress({failed}, peer.address, 2), std::nullopt);
}

TEST(RouteNetlink, RecordedRoutesAddressesAndLink) {
    struct Case {
        const char* file;
        std::uint8_t type;
        bool gateway;
    };
    // The first two routes share the type RTN_UNICAST, so the type can't tell a directly reachable
    // destination from one behind a router; viaGateway has to.
    const Case cases[] = {
        {"rtnetlink/route_onlink.bin", RTN_UNICAST, false},
        {"rtnetlink/route_gateway.bin", RTN_UNICAST, true},
        {"rtnetlink/route_local.bin", RTN_LOCAL, false},
        {"rtnetlink/route_broadcast.bin", RTN_BROADCAST, false},
    };
    for (const Case& c : cases) {
        const auto route = parseRoute(recorded(c.file));
        ASSERT_TRUE(route) << c.file;
        EXPECT_EQ(route->type, c.type) << c.file;
        EXPECT_EQ(route->viaGateway, c.gateway) << c.file;
    }
    EXPECT_EQ(parseRoute(recorded("rtnetlink/route_onlink.bin"))->outInterface, 2);
    // Well-formed messages of another kind must not be read as a route. The same is asked of
    // parseLinkAddress below, which gets the address dump.
    EXPECT_EQ(parseRoute(recorded("rtnetlink/neighbours.bin")), std::nullopt);

    const auto addresses = recorded("rtnetlink/addresses.bin");
    EXPECT_EQ(interfaceOfAddress(addresses, {10, 216, 0, 2}), 2);
    EXPECT_EQ(interfaceOfAddress(addresses, {127, 0, 0, 1}), 1);
    // This is the neighbour from the recorded table, not an address of the machine itself, so no
    // interface owns it.
    EXPECT_EQ(interfaceOfAddress(addresses, {10, 216, 0, 1}), std::nullopt);
    EXPECT_EQ(parseLinkAddress(recorded("rtnetlink/link.bin")),
              QByteArray::fromHex("020000000002"));
    EXPECT_EQ(parseLinkAddress(addresses), std::nullopt);
}

TEST(ListenerDump, RecordedListenersAndWhichBlockTheIPv4Wildcard) {
    auto listeners = parseListeners(recorded("sock_diag_listen/ipv4.bin"));
    const auto six = parseListeners(recorded("sock_diag_listen/ipv6.bin"));
    listeners.insert(listeners.end(), six.begin(), six.end());
    // IPv4 addresses are expected in the first four of the 16 bytes, with zeros after them, so one
    // field serves both families.
    struct Case {
        std::uint16_t port;
        std::uint8_t family;
        std::array<std::uint8_t, 16> address;
        bool v6only;
        bool blocks;
    };
    const Case cases[] = {
        {135, AF_INET, v6({}), false, true},
        {8080, AF_INET, v6({127, 0, 0, 1}), false, true},
        {445, AF_INET6, v6({}), false, true},
        {22, AF_INET6, v6({}), true, false},
        // Bound to one IPv6 address, a socket takes IPv6 only, whatever it asked for.
        {631, AF_INET6, v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), true, false},
        {9000, AF_INET6, v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1}), false, true},
    };
    // The ports in the table are all different, so equal counts together with finding each port
    // below prove that the dump holds no other listener.
    ASSERT_EQ(listeners.size(), std::size(cases));
    for (const Case& c : cases) {
        const auto it = std::find_if(listeners.begin(), listeners.end(),
                                     [&](const TcpListener& l) { return l.port == c.port; });
        ASSERT_NE(it, listeners.end()) << c.port;
        EXPECT_EQ(it->family, c.family) << c.port;
        EXPECT_EQ(it->address, c.address) << c.port;
        EXPECT_EQ(it->v6only, c.v6only) << c.port;
        EXPECT_EQ(blocksIPv4Wildcard(*it), c.blocks) << c.port;
    }
}

TEST(LinuxLanBrowser, NameQueryOutput) {
    struct Case {
        const char* name;
        QByteArray output;
        std::optional<IPv4Bytes> expected;
    };
    // An answer line must carry the queried name with type <00> after a valid IPv4 address. The
    // second row shows three more rules: the "querying" line is passed over although it holds an
    // address, pc01 matches PC01 whatever the case, and the first of two answers wins.
    const Case cases[] = {
        {"ZWLANSRV", "10.214.0.1 ZWLANSRV<00>\n", IPv4Bytes{10, 214, 0, 1}},
        {"pc01", "querying pc01 on 10.0.0.255\n10.0.0.7 PC01<00>\n10.0.0.8 PC01<00>\n",
         IPv4Bytes{10, 0, 0, 7}},
        {"PC01", "name_query failed to find name PC01\n", std::nullopt},
        {"PC01", "10.0.0.7 PC01<20>\n", std::nullopt},   // another name type
        {"PC01", "10.0.0.7 PC011<00>\n", std::nullopt},  // another name
        {"PC01", "10.0.0.256 PC01<00>\n", std::nullopt}, // no address
        {"PC01", "fe80::1 PC01<00>\n", std::nullopt},
        {"-c", "10.0.0.9 -c<00>\n", IPv4Bytes{10, 0, 0, 9}}, // a name like any other here
    };
    for (const Case& c : cases)
        EXPECT_EQ(LinuxLanBrowser::parseNmbLookup(c.output, QString::fromLatin1(c.name)),
                  c.expected)
            << c.output.toStdString();
}

TEST(LinuxLanBrowser, NameQueriesGoToNmblookupAsOneArgumentAfterTheOptions) {
    zw::test::TempDir dir;
    // The stub writes each argument it gets on a line of its own, so a name split at its spaces
    // would show up as extra lines. Its answer repeats the odd name because the parser rejects
    // answers for any other name.
    dir.write(QStringLiteral("nmblookup"),
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                  dir.file(QStringLiteral("args")).toUtf8() +
                  "'\necho '10.0.0.9 x; touch y<00>'\n");
    // Without the execute bit the script could not be started and the lookup would have no output
    // to parse.
    QFile::setPermissions(dir.file(QStringLiteral("nmblookup")),
                          QFile::ReadOwner | QFile::ExeOwner);
    LinuxLanBrowser::Options o;
    o.nmblookup = dir.file(QStringLiteral("nmblookup"));
    o.configFile = dir.file(QStringLiteral("smb.conf"));
    LinuxLanBrowser browser(o);
    EXPECT_EQ(browser.netbiosAddress(QStringLiteral("x; touch y")), (IPv4Bytes{10, 0, 0, 9}));
    // The "--" ends the options, so a name that begins with a dash, like the "-c" of the parser
    // test, is still taken as a name.
    EXPECT_EQ(dir.read(QStringLiteral("args")),
              "--configfile=" + dir.file(QStringLiteral("smb.conf")).toUtf8() +
                  "\n--\nx; touch y\n");
    EXPECT_FALSE(dir.exists(QStringLiteral("y")));
    EXPECT_EQ(browser.netbiosAddress(QString()), std::nullopt);

    // The browser above was built from the earlier options, so a new one is made here. A program
    // that can't be started gives no address.
    o.nmblookup = dir.file(QStringLiteral("missing"));
    EXPECT_EQ(LinuxLanBrowser(o).netbiosAddress(QStringLiteral("PC01")), std::nullopt);
}

TEST(LinuxPortProbe, AListenerMakesItsPortInUse) {
    // Loopback only, on a port the system chose for this test.
    QTcpServer server;
    // Port 0 lets the system choose, so the real number has to be read back after listen succeeds.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const std::uint16_t port = server.serverPort();
    LinuxPortProbe probe;
    EXPECT_EQ(probe.tryListen(port), ListenResult::InUse);
    const auto listening = probe.listeningPorts();
    ASSERT_TRUE(listening);
    EXPECT_TRUE(std::binary_search(listening->begin(), listening->end(), port));
    // Callers may search the list by bisection, as the line above does, which works just on sorted
    // ports.
    EXPECT_TRUE(std::is_sorted(listening->begin(), listening->end()));
    server.close();
    EXPECT_EQ(probe.tryListen(port), ListenResult::Free);
    // The probe leaves nothing behind.
    EXPECT_EQ(probe.tryListen(port), ListenResult::Free);
}

// Six zero bytes count as an answer, and the empty array in the second check means there is none;
// the two must stay distinct.
TEST(LinuxNeighbourTable, ThisMachinesLoopbackAddressHasAnAllZeroLinkAddress) {
    // A local address is answered from the interface itself: nothing is sent.
    EXPECT_EQ(LinuxNeighbourTable().hardwareAddress({127, 0, 0, 1}, 1000), QByteArray(6, '\0'));
    // A multicast address is no neighbour: no answer, and nothing is sent towards it.
    EXPECT_EQ(LinuxNeighbourTable().hardwareAddress({224, 0, 0, 1}, 1000), QByteArray());
}

namespace {

// What a full listen on every IPv4 address says about a port: the reference the probe's
// bind alone must agree with.
ListenResult listenFully(std::uint16_t port) {
    // SO_REUSEADDR is left unset, since it would relax the kernel's conflict rules and change the
    // verdict. The address stays zero, which is the IPv4 wildcard.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(port);
    ListenResult r = ListenResult::Free;
    // Listen runs just when bind succeeded, so errno belongs to the call that failed. It is read
    // before close, which could overwrite it. Any error other than a lack of permission counts as
    // the port being in use.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || ::listen(fd, 1) != 0)
        r = (errno == EACCES || errno == EPERM) ? ListenResult::NotAllowed : ListenResult::InUse;
    ::close(fd);
    return r;
}

// Owns the sockets that keep a port occupied and closes them when it goes out of scope. A copy
// would close the same descriptors twice, so the makers take it by reference.
struct Held {
    std::vector<int> fds;
    std::uint16_t port = 0;
    ~Held() {
        for (int fd : fds)
            ::close(fd);
    }
};

// Returns an open descriptor that the caller must close, or -1 if the bind failed. Port 0 lets the
// system choose, and portOf tells which port it was. The v6only argument has no effect for
// AF_INET.
int boundSocket(int family, const char* address, std::uint16_t port, bool v6only = false) {
    const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage s{};
    socklen_t len;
    if (family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&s);
        a->sin_family = AF_INET;
        a->sin_port = htons(port);
        ::inet_pton(AF_INET, address, &a->sin_addr);
        len = sizeof *a;
    } else {
        // Set both ways and before bind, because the default follows a system setting: leaving it
        // out could turn the dual-stack case into an IPv6-only one.
        const int on = v6only ? 1 : 0;
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        auto* a = reinterpret_cast<sockaddr_in6*>(&s);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(port);
        ::inet_pton(AF_INET6, address, &a->sin6_addr);
        len = sizeof *a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&s), len) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Asks the kernel, since a socket bound to port 0 or connected without a bind gets its port there.
// The family in the reply tells which structure to read, and the port is turned to host order for
// htons to take again later.
std::uint16_t portOf(int fd) {
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len);
    return ntohs(s.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&s)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
}

} // namespace

TEST(LinuxPortProbe, TheBindAloneJudgesEveryKindOfHolderAsAFullListenDoes) {
    struct Case {
        const char* what;
        std::function<bool(Held&)> make; // false: cannot be made here
        ListenResult expected;
    };
    // Returns a maker that runs later, after these parameters are gone, hence the capture by copy.
    // The address is copied as a pointer, which is enough for the string literals passed below.
    auto listener = [](int family, const char* address, bool v6only = false) {
        return [=](Held& h) {
            const int fd = boundSocket(family, address, 0, v6only);
            if (fd < 0 || ::listen(fd, 1) != 0)
                return false;
            h.fds.push_back(fd);
            h.port = portOf(fd);
            return true;
        };
    };
    const Case cases[] = {
        {"IPv4 wildcard listener", listener(AF_INET, "0.0.0.0"), ListenResult::InUse},
        {"IPv4 loopback listener", listener(AF_INET, "127.0.0.1"), ListenResult::InUse},
        {"IPv6 dual-stack listener", listener(AF_INET6, "::"), ListenResult::InUse},
        {"IPv6-only listener", listener(AF_INET6, "::", true), ListenResult::Free},
        {"bound, not listening",
         [](Held& h) {
             // This holder is no listener, so a list of listening ports would not contain it, yet
             // its bind alone keeps the IPv4 wildcard from taking the port.
             const int fd = boundSocket(AF_INET, "127.0.0.1", 0);
             h.fds.push_back(fd);
             h.port = fd < 0 ? 0 : portOf(fd);
             return fd >= 0;
         },
         ListenResult::InUse},
        {"local end of a connection",
         [](Held& h) {
             // The port under test is the client's, not the listener's. The kernel completes the
             // connection from the listen queue, so no accept is needed.
             const int l = boundSocket(AF_INET, "127.0.0.1", 0);
             if (l < 0 || ::listen(l, 1) != 0)
                 return false;
             h.fds.push_back(l);
             const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
             h.fds.push_back(c);
             sockaddr_in a{};
             a.sin_family = AF_INET;
             a.sin_port = htons(portOf(l));
             a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             if (::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
                 return false;
             // Read after connect, because the client was never bound and gets its port during
             // that call.
             h.port = portOf(c);
             return true;
         },
         ListenResult::InUse},
        {"nothing any more",
         [](Held& h) {
             const int fd = boundSocket(AF_INET, "0.0.0.0", 0);
             if (fd < 0)
                 return false;
             // The port must be read while the socket is open. It never listened or connected, so
             // closing it frees the port at once, and no descriptor is handed to Held.
             h.port = portOf(fd);
             ::close(fd);
             return true;
         },
         ListenResult::Free},
    };
    LinuxPortProbe probe;
    QStringList unmade;
    for (const Case& c : cases) {
        // Declared inside the loop so that the sockets of one case are closed before the next is
        // made, also when a case is passed over.
        Held held;
        if (!c.make(held)) {
            unmade << QString::fromLatin1(c.what);
            continue;
        }
        // Both judgements need the holder alive. The reference closes its own socket before
        // returning, so it can't be what the probe then finds on the port.
        EXPECT_EQ(listenFully(held.port), c.expected) << c.what;
        EXPECT_EQ(probe.tryListen(held.port), c.expected) << c.what;
    }
    // The skip comes after the loop so that the cases this machine can make are still judged;
    // skipping inside it would leave the test at the first one that can't.
    if (!unmade.isEmpty())
        GTEST_SKIP() << "cannot be made on this loopback (no IPv6?): "
                     << unmade.join(QStringLiteral(", ")).toStdString();
}
