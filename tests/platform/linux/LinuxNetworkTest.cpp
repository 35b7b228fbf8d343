/*
 * Checks what is made of the kernel's text files about the network: default routes, connection
 * flags, the local address and the interface list with its byte counters. The route parsers and
 * firstNonLoopbackIPv4 are called as plain functions. LinuxConnectivity and LinuxNetworkInterfaces
 * get folders under a TempDir that addInterface fills in the layout of /sys. Only the last test
 * uses the default paths and so depends on the machine it runs on.
 */
#include "platform/linux/LinuxConnectivity.h"
#include "platform/linux/LinuxNetworkInterfaces.h"
#include "platform/linux/RouteTable.h"
#include "support/TempDir.h"

#include <QProcessEnvironment>
#include <gtest/gtest.h>

using namespace zw::platform;
using zw::test::TempDir;

namespace {

const QByteArray RouteHeader =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// A small /sys tree: class/net/<name>/{ifindex,flags,statistics/rx_bytes,tx_bytes}.
void addInterface(const TempDir& root, const QString& name, int index, const char* flags,
                  quint64 rx, quint64 tx) {
    // Values end in a line break, as the kernel writes them, and flags is passed as hexadecimal
    // text such as "0x1003", whose lowest bit means that the interface is up.
    const QString base = "sys/class/net/" + name + "/";
    root.write(base + "ifindex", QByteArray::number(index) + "\n");
    root.write(base + "flags", QByteArray(flags) + "\n");
    root.write(base + "statistics/rx_bytes", QByteArray::number(rx) + "\n");
    root.write(base + "statistics/tx_bytes", QByteArray::number(tx) + "\n");
}

} // namespace

TEST(RouteTable, FindsUsableDefaultRoutes) {
    // A default route has destination and mask zero, and flag bit 0001 says it is up. The second
    // eth0 row is a subnet route, and "dead" and "down" lack the up bit. ppp0 has no gateway and
    // counts all the same. Interfaces come in table order, without the broken line.
    const QByteArray table = RouteHeader +
                             "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
                             "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
                             "ppp0\t00000000\t00000000\t0001\t0\t0\t200\t00000000\t0\t0\t0\n"
                             "dead\t00000000\t00000000\t0200\t0\t0\t0\t00000000\t0\t0\t0\n"
                             "down\t00000000\t00000000\t0000\t0\t0\t0\t00000000\t0\t0\t0\n"
                             "garbage line\n";
    EXPECT_EQ(ipv4DefaultRouteInterfaces(table), QStringList({"eth0", "ppp0"}));
    EXPECT_TRUE(ipv4DefaultRouteInterfaces(RouteHeader).isEmpty());
    EXPECT_TRUE(ipv4DefaultRouteInterfaces("\x01\x02 random").isEmpty());

    // The columns are destination, source and next hop, the first two with prefix lengths, then
    // metric, counters, flags and name. Both rows have a zero destination, but 00450003 contains
    // the up bit while 00200200 on lo does not.
    const QByteArray v6 =
        QByteArray(32, '0') + " 00 " + QByteArray(32, '0') + " 00 " +
        "fe800000000000000000000000000001 00000400 00000001 00000000 00450003 wlan0\n" +
        QByteArray(32, '0') + " 00 " + QByteArray(32, '0') + " 00 " + QByteArray(32, '0') +
        " ffffffff 00000001 00000000 00200200 lo\n";
    EXPECT_EQ(ipv6DefaultRouteInterfaces(v6), QStringList({"wlan0"}));
}

TEST(LinuxConnectivity, FlagsFollowRoutesInterfacesAndProxy) {
    struct Case {
        const char* name;
        QByteArray routes;
        bool proxy;
        bool online;
        std::uint32_t flags;
    };
    const QByteArray viaEth0 = "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    const QByteArray viaPpp0 = "ppp0\t00000000\t00000000\t0001\t0\t0\t100\t00000000\t0\t0\t0\n";
    const QByteArray viaDown = "eth1\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    // The interface behind the route chooses Lan or Modem, and two routes combine their flags. In
    // "interfaceDown" the route itself is up, but eth1 has flags 0x1002 without the up bit, so it
    // does not count. "noRoute" shows that a proxy adds nothing while offline.
    const Case cases[] = {
        {"lan", viaEth0, false, true, ConnectionFlag::Lan},
        {"modem", viaPpp0, false, true, ConnectionFlag::Modem},
        {"both", viaEth0 + viaPpp0, false, true, ConnectionFlag::Lan | ConnectionFlag::Modem},
        {"proxy", viaEth0, true, true, ConnectionFlag::Lan | ConnectionFlag::Proxy},
        {"interfaceDown", viaDown, false, false, ConnectionFlag::Offline},
        {"noRoute", {}, true, false, ConnectionFlag::Offline},
    };
    for (const auto& c : cases) {
        TempDir root;
        addInterface(root, "eth0", 2, "0x1003", 0, 0);
        addInterface(root, "eth1", 3, "0x1002", 0, 0);
        addInterface(root, "ppp0", 4, "0x10d1", 0, 0);
        root.write("proc/net/route", RouteHeader + c.routes);
        // The environment is handed in, so a proxy set on the machine that runs the tests has no
        // influence.
        QProcessEnvironment env;
        if (c.proxy)
            env.insert("https_proxy", "http://127.0.0.1:3128");
        LinuxConnectivity conn(root.file("proc"), root.file("sys"), env);
        const auto st = conn.state();
        EXPECT_EQ(st.online, c.online) << c.name;
        EXPECT_EQ(st.flags, c.flags) << c.name;
    }
}

TEST(LinuxConnectivity, LocalAddressSkipsLoopbackInInterfaceOrder) {
    // The interface number decides and not the list order: of 3, 1 and 2, number 1 is loopback and
    // is skipped, so number 2 gives the address. The next case is not marked as loopback and must
    // be left out by its address alone.
    EXPECT_EQ(firstNonLoopbackIPv4(
                  {{3, "10.0.0.3", false}, {1, "127.0.0.1", true}, {2, "192.168.1.2", false}}),
              QString("192.168.1.2"));
    // Debian maps the host name to 127.0.1.1: never a "local address".
    EXPECT_EQ(firstNonLoopbackIPv4({{2, "127.0.1.1", false}}), std::nullopt);
    EXPECT_EQ(firstNonLoopbackIPv4({}), std::nullopt);
}

TEST(LinuxNetworkInterfaces, ListsInIndexOrderWithModelsAndCounters) {
    TempDir root;
    // Written in the order 3, 1, 2, so that the expected order can only come from sorting by
    // index.
    addInterface(root, "wlan0", 3, "0x1003", 5, 6);
    addInterface(root, "lo", 1, "0x9", 100, 100);
    addInterface(root, "eth0", 2, "0x1003", 18446744073709551000ull, 42);
    // The udev file is named after the interface index, n2 for eth0. The model name from the
    // database goes before ID_MODEL, which serves wlan0 below as a fallback. lo has no such file
    // and is described by its name alone.
    root.write("udev/n2", "I:123\nE:ID_MODEL_FROM_DATABASE=82540EM Gigabit Ethernet Controller\n"
                          "E:ID_MODEL=ignored\n");
    root.write("udev/n3", "E:ID_MODEL=Wireless 8265\n");
    root.write("sys/class/net/bonding_masters", ""); // a plain file, not an interface
    LinuxNetworkInterfaces ifs(root.file("sys"), root.file("udev"));
    const auto rows = ifs.interfaces();
    // The rows are indexed next, so a wrong count has to end the test here.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].description, "lo");
    EXPECT_EQ(rows[1].description, "eth0 (82540EM Gigabit Ethernet Controller)");
    EXPECT_EQ(rows[2].description, "wlan0 (Wireless 8265)");
    // Counters are asked for by interface index, so 2 means eth0 and not the third row.
    const auto c = ifs.counters(2);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->received, 18446744073709551000ull); // 64-bit counters pass through whole
    EXPECT_EQ(c->sent, 42u);
    // An unknown index gives no value, which a caller can tell from counters that are zero.
    EXPECT_FALSE(ifs.counters(99));
}

TEST(LinuxNetworkInterfaces, ThisMachineHasLoopbackFirst) {
    LinuxNetworkInterfaces ifs;
    const auto rows = ifs.interfaces();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().name, "lo");
    EXPECT_TRUE(ifs.counters(rows.front().index).has_value());
}
