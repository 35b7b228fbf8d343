/*
 * Tests the reading of the TCP table and the conversion of its raw values. A load reports whether
 * the number of rows changed and keeps the old snapshot when the read fails or returns nothing; a
 * copy then spreads the snapshot over a fixed array of slots and adds the owning process of each
 * row. The conversion tests need no table and turn state numbers, ports and addresses into what is
 * displayed.
 */
#include "TcpRows.h"

#include "connections/ModGetStack.h"
#include "platform/fake/FakePlatform.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zw::connections;
using zw::platform::TcpState::Established;
using zw::platform::TcpState::Listening;
using zw::test::tcpRow;

namespace {

struct Stack : ::testing::Test {
    zw::platform::FakePlatform fake;
    ModGetStack stack{*fake.tcpTable, *fake.socketOwners};

    // Row i gets local port firstPort + i and inode i + 1. Another firstPort gives other
    // connections with the same count, and inode 0 is left for rows without an owner.
    void table(int rows, unsigned firstPort = 1000) {
        std::vector<zw::platform::TcpTableRow> t;
        for (int i = 0; i < rows; ++i)
            t.push_back(tcpRow(Established, "127.0.0.1", firstPort + unsigned(i), "127.0.0.1", 80,
                               std::uint64_t(i + 1)));
        fake.tcpTable->table = t;
    }
};

} // namespace

TEST_F(Stack, ChangeIsTheRowCountOnly) {
    struct Step {
        const char* what;
        int rows; // -1: the read fails
        unsigned firstPort;
        bool changed;
        std::uint32_t count;
    };
    // The steps run in order on one stack, each compared with the last count that was kept. The
    // failed and the empty read leave it at 3, so three rows coming back are no change, while four
    // are.
    const Step steps[] = {
        {"first read with rows", 3, 1000, true, 3},
        {"same connections", 3, 1000, false, 3},
        {"same count, other connections", 3, 2000, false, 3},
        {"failed read", -1, 0, false, 3},
        {"empty table", 0, 0, false, 3},
        {"rows back, same count as before", 3, 3000, false, 3},
        {"one more", 4, 3000, true, 4},
        {"one fewer", 3, 3000, true, 3},
    };
    for (const Step& s : steps) {
        // An absent table is a failed read; a table with no rows is a read that worked. Both must
        // leave the count alone.
        if (s.rows < 0)
            fake.tcpTable->table = std::nullopt;
        else
            table(s.rows, s.firstPort);
        EXPECT_EQ(stack.LoadTcpTable(), s.changed) << s.what;
        EXPECT_EQ(stack.LastEntryCount(), s.count) << s.what;
    }
}

TEST_F(Stack, FailedReadKeepsTheSnapshot) {
    table(2);
    stack.LoadTcpTable();
    const auto before = stack.snapshot();
    fake.tcpTable->table = std::nullopt;
    stack.LoadTcpTable();
    EXPECT_EQ(stack.snapshot(), before);
    fake.tcpTable->table = std::vector<zw::platform::TcpTableRow>{};
    stack.LoadTcpTable();
    EXPECT_EQ(stack.snapshot(), before);
}

TEST_F(Stack, CopyFillsSlotsWithOwnersAndStopsAtSlot2000) {
    table(2500);
    // Gives each socket a process that can be worked out from its slot: slot i has inode i + 1, so
    // slot 0 belongs to process 101 and slot 6, with inode 7, to process 100.
    for (std::uint64_t inode = 1; inode <= 2500; ++inode)
        fake.socketOwners->ownerPids[inode] = std::uint32_t(inode % 7 + 100);
    ASSERT_TRUE(stack.LoadTcpTable());
    EXPECT_EQ(stack.LastEntryCount(), 2500u);
    TcpConnectionArray cells = emptyTcpConnections();
    stack.CopyTcpTable(cells);
    // Slots run from 0 to 2000, so 2001 of the 2500 rows fit, although LastEntryCount() still
    // reports them all.
    ASSERT_EQ(cells.size(), 2001u);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        ASSERT_EQ(cells[i].State, QStringLiteral("5")) << i;
        ASSERT_EQ(PortToNumber(cells[i].LocalPort), 1000 + i) << i;
        ASSERT_EQ(cells[i].ProcessId, (i + 1) % 7 + 100) << i;
        // The copy fills in the process id but leaves the program path empty.
        ASSERT_TRUE(cells[i].ProgramPath.isEmpty());
    }
    // Only the stored rows were looked up.
    EXPECT_EQ(fake.socketOwners->calls, 1);
    // The cap counts slots and not the highest index: 2500 gives 2001, and a count below it is
    // returned unchanged.
    EXPECT_EQ(listedRowCount(2500), 2001u);
    EXPECT_EQ(listedRowCount(7), 7u);
}

TEST_F(Stack, AllZeroRowWithoutOwnerStaysEmpty) {
    fake.tcpTable->table = std::vector{
        tcpRow(Listening, "0.0.0.0", 0, "0.0.0.0", 0, 0),    // nothing known: empty
        tcpRow(Listening, "0.0.0.0", 0, "0.0.0.0", 0, 9),    // an owner: kept
        tcpRow(Established, "10.0.0.1", 0, "0.0.0.0", 0, 0), // only a local address: still empty
        tcpRow(Established, "127.0.0.1", 80, "0.0.0.0", 0, 0),
    };
    fake.socketOwners->ownerPids[9] = 42;
    stack.LoadTcpTable();
    TcpConnectionArray cells = emptyTcpConnections();
    stack.CopyTcpTable(cells);
    // Skipped rows leave their slot empty and later rows do not move up, so a row's index in the
    // table is also its slot. Row 3 is kept where row 2 is not, as it has a local port as well as
    // an address.
    EXPECT_TRUE(cells[0].isEmpty());
    EXPECT_EQ(cells[1].State, QStringLiteral("2"));
    EXPECT_EQ(cells[1].ProcessId, 42u);
    EXPECT_TRUE(cells[2].isEmpty());
    EXPECT_EQ(cells[3].State, QStringLiteral("5"));
    EXPECT_EQ(cells[3].Cookie, 1000u);
    EXPECT_TRUE(cells[4].isEmpty());
}

// The state must be the exact decimal text: 05 or a leading blank gives an empty name, not
// ESTABLISHED. Zero has a name of its own, while numbers past 12 have none.
TEST(Conversions, StateNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "UNKNOWN"},     {"1", "CLOSED"},    {"2", "LISTENING"},
        {"3", "SYN_SENT"},    {"4", "SYN_RCVD"},  {"5", "ESTABLISHED"},
        {"6", "FIN_WAIT1"},   {"7", "FIN_WAIT2"}, {"8", "CLOSE_WAIT"},
        {"9", "CLOSING"},     {"10", "LAST_ACK"}, {"11", "TIME_WAIT"},
        {"12", "DELETE_TCB"}, {"13", ""},         {"", ""},
        {"05", ""},           {" 5", ""},         {"-1", ""},
        {"ESTABLISHED", ""},
    };
    for (const auto& [state, name] : cases)
        EXPECT_EQ(TcpStateName(QString::fromLatin1(state)), QString::fromLatin1(name)) << state;
}

TEST(Conversions, PortsAndAddressesFromTheirBytes) {
    // Places the bytes in memory in the order given, so the tests hold on machines of either byte
    // order. At most four bytes fit.
    auto fromBytes = [](std::initializer_list<unsigned char> bytes) {
        std::uint32_t v = 0;
        std::memcpy(&v, std::data(bytes), bytes.size());
        return v;
    };
    EXPECT_EQ(PortToNumber(fromBytes({0, 80, 0, 0})), 80);
    // The first two bytes are the port, high byte first: 0x1f90 is 31 * 256 + 144 = 8080.
    EXPECT_EQ(PortToNumber(fromBytes({0x1f, 0x90, 0xff, 0xff})), 8080); // high half ignored
    EXPECT_EQ(PortToNumber(fromBytes({0xff, 0xff, 0, 0})), 65535);
    EXPECT_EQ(PortToNumber(0), 0);
    EXPECT_EQ(AddrToString(fromBytes({10, 0, 0, 7})), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(AddrToString(fromBytes({192, 168, 0, 1})), QStringLiteral("192.168.0.1"));
    EXPECT_EQ(AddrToString(0), QStringLiteral("0.0.0.0"));
    EXPECT_EQ(AddrToString(0xffffffffu), QStringLiteral("255.255.255.255"));
}
