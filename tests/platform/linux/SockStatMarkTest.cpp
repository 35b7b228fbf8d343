/*
 * Feeds kernel socket summary texts to a parser that yields five counters, then reads the live
 * files of the running system twice through one reader.
 */
#include "platform/linux/SockStatMark.h"

#include <QByteArray>

#include <gtest/gtest.h>

using namespace zw::platform;

// TCP in use, TCP time-wait, TCP6 in use, UDP in use, UDP6 in use (not UDP-Lite).
using Counters = std::array<std::int64_t, 5>;

TEST(SockStatMark, TakesTheNamespacesTcpAndUdpCounters) {
    const QByteArray v4 = "sockets: used 14\n"
                          "TCP: inuse 7 orphan 2 tw 31 alloc 12 mem 155\n"
                          "UDP: inuse 3 mem 1\n"
                          "UDPLITE: inuse 8\n";
    // The UDP-Lite counts 8 and 9 appear nowhere else, so a parser that took those lines for UDP
    // would show them in the result.
    const QByteArray v6 = "TCP6: inuse 4\nUDP6: inuse 2\nUDPLITE6: inuse 9\n";
    struct Case {
        const char* what;
        QByteArray v4, v6;
        std::optional<Counters> counters;
    };
    // The TCP line with both its fields is required, and without it there is no answer at all.
    // Missing UDP or IPv6 lines merely count as 0.
    const Case cases[] = {
        {"both files", v4, v6, Counters{7, 31, 4, 3, 2}},
        {"no IPv6", v4, "", Counters{7, 31, 0, 3, 0}},
        {"fields in another order", "TCP: tw 5 inuse 6\n", v6, Counters{6, 5, 4, 0, 2}},
        {"no trailing line end", "TCP: inuse 1 orphan 0 tw 0 alloc 1 mem 0", "TCP6: inuse 2",
         Counters{1, 0, 2, 0, 0}},
        {"UDP only", "UDP: inuse 3 tw 4\n", v6, std::nullopt},
        {"no time-wait field", "TCP: inuse 7 orphan 2\n", v6, std::nullopt},
        {"not a number", "TCP: inuse x tw 1\n", v6, std::nullopt},
        {"a line that merely contains TCP:", "XTCP: inuse 1 tw 1\n", v6, std::nullopt},
        {"empty", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto mark = parseSockStat(c.v4, c.v6);
        ASSERT_EQ(mark.has_value(), c.counters.has_value()) << c.what;
        // Both sides may be empty here, and then there is nothing to dereference.
        if (mark) {
            EXPECT_EQ(mark->counters, *c.counters) << c.what;
        }
    }
}

TEST(SockStatMark, ReadsThisSystemsFiles) {
    SockStatMark reader;
    const auto first = reader.read();
    ASSERT_TRUE(first.has_value()) << "/proc/net/sockstat unreadable";
    // Read again through the same open files: a fresh text each time.
    EXPECT_TRUE(reader.read().has_value());
}
