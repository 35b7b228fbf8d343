/*
 * Tests when the full TCP table is read again: when a cheap indicator moves, when 5 seconds have
 * passed since the last good read, when the last read failed, or when there is no indicator. The
 * first test drives TcpChangeWatch alone with scripted marks and times. The Polls fixture then
 * puts a ConnectionMonitor on a fake platform and compares the row count of its model. The tests
 * supply the time themselves, so the 5 second bound passes without real waiting.
 */
#include "TcpRows.h"
#include "Wait.h"

#include "connections/ConnectionMonitor.h"
#include "connections/TcpChangeWatch.h"
#include "platform/fake/FakePlatform.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace zw::connections;
using namespace std::chrono_literals;
using zw::platform::TcpChangeMark;
using zw::platform::TcpState::Established;
using zw::test::tcpRow;

namespace {

// The counters are filled in the order inuse, time-wait, IPv6 inuse. Left out arguments are 0, so
// a step can move one counter and keep the others.
TcpChangeMark mark(std::int64_t inuse, std::int64_t tw = 0, std::int64_t inuse6 = 0) {
    TcpChangeMark m;
    m.counters = {inuse, tw, inuse6};
    return m;
}

} // namespace

TEST(TcpChangeWatch, DumpsWhenTheMarkMovesOrTheBoundHasPassed) {
    const TcpChangeWatch::Clock::time_point t0{};
    struct Step {
        const char* what;
        // nullopt is a poll without an indicator reading. It asks for a dump each time, because
        // there is nothing to compare.
        std::optional<TcpChangeMark> mark;
        std::chrono::milliseconds at;
        bool dump;
        bool fails = false; // the dump that follows fails
    };
    // The steps share one watch, so their order matters: each is judged against the last
    // successful dump. The dump at 1200 ms puts the bound at 6200 ms, so 6199 ms is still quiet.
    // The dump at 6200 ms fails, which is why 6400 ms asks again although the mark is the same and
    // only 200 ms have gone by.
    const Step steps[] = {
        {"first poll", mark(3), 0ms, true},
        {"same mark", mark(3), 200ms, false},
        {"inuse moved", mark(4), 400ms, true},
        {"same again", mark(4), 600ms, false},
        {"time-wait moved", mark(4, 1), 800ms, true},
        {"IPv6 moved", mark(4, 1, 1), 1000ms, true},
        {"moved back to an earlier reading", mark(4, 1), 1200ms, true},
        {"just before the bound", mark(4, 1), 1200ms + 4999ms, false},
        {"at the bound", mark(4, 1), 1200ms + 5000ms, true, true},
        {"after a failed dump", mark(4, 1), 6400ms, true},
        {"settled", mark(4, 1), 6600ms, false},
        {"no indicator", std::nullopt, 6800ms, true},
        {"no indicator, again", std::nullopt, 7000ms, true},
        {"indicator back", mark(4, 1), 7200ms, true},
    };
    TcpChangeWatch watch;
    for (const Step& s : steps) {
        const auto now = t0 + s.at;
        EXPECT_EQ(watch.needsDump(s.mark, now), s.dump) << s.what;
        if (!s.dump)
            continue;
        // The caller has to report how each dump ended. Quiet polls report nothing, so they do not
        // push the bound further away.
        if (s.fails)
            watch.failed();
        else
            watch.dumped(s.mark, now);
    }
}

namespace {

// The monitor on a fake table whose indicator is scripted, with a clock the test moves in
// steps of the 200 ms poll.
struct Polls : ::testing::Test {
    zw::test::TempDir dir;
    zw::platform::FakePlatform fake;
    ConnectionListModel model;
    // Declared after the fake platform and the model it works on, so it is destroyed before them.
    std::unique_ptr<ConnectionMonitor> monitor;
    TcpChangeWatch::Clock::time_point now{};

    Polls() {
        monitor = std::make_unique<ConnectionMonitor>(
            ConnectionMonitor::Services{*fake.tcpTable, *fake.socketOwners, *fake.processes,
                                        nullptr},
            model, dir.file(QStringLiteral("logs")),
            ConnectionMonitor::AppListPlace{dir.path(), QString()});
        monitor->setResolveHostchk(true);
        // The bound is measured on this variable, which only poll() moves.
        monitor->pollClock = [this] { return now; };
        monitor->ListActive = true;
        setRows(3);
        fake.tcpTable->mark = mark(3);
    }
    // Changes the table but not the mark. A test that wants the indicator to see the change must
    // set the mark as well.
    void setRows(int n) {
        std::vector<zw::platform::TcpTableRow> rows;
        // The local port and the inode differ from row to row, so each row is a connection of its
        // own.
        for (int i = 0; i < n; ++i)
            rows.push_back(tcpRow(Established, "127.0.0.1", 40000 + unsigned(i), "10.0.0.7", 443,
                                  std::uint64_t(i + 1)));
        fake.tcpTable->table = rows;
    }
    // One poll 200 ms after the last, waited for with its rebuild.
    void poll() {
        // The time moves first, so that the poll already sees the new moment.
        now += 200ms;
        monitor->NotOnline(true);
        ASSERT_TRUE(
            zw::test::waitUntil([&] { return !monitor->Polling() && !monitor->Refreshing(); }));
    }
};

} // namespace

TEST_F(Polls, AChangeTheIndicatorSeesReachesTheListAtTheNextPoll) {
    poll();
    ASSERT_EQ(model.rowCount(), 3);
    for (int i = 0; i < 10; ++i)
        poll();
    // The eleven polls span 2 seconds after the first dump, well inside the bound, so only the
    // first one reads the table.
    EXPECT_EQ(fake.tcpTable->reads, 1) << "a steady indicator costs no dump";
    EXPECT_EQ(fake.tcpTable->markReads, 11);
    setRows(4);
    fake.tcpTable->mark = mark(4);
    poll();
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(fake.tcpTable->reads, 2);
}

TEST_F(Polls, AChangeTheIndicatorMissesWaitsNoLongerThanTheBound) {
    // A blind indicator: the table changes, the counters do not. Whatever the moment of the
    // change relative to the last dump, the list has it within the bound plus one poll.
    const auto bound = monitor->changeWatch().fullDumpEvery();
    // The offsets put the change early, midway and late in the interval. At 5000 ms the poll on
    // the bound has already dumped the old table, so the change has to wait for a whole new
    // interval: the longest wait possible.
    for (const auto changeAfter : {200ms, 2600ms, 4800ms, 5000ms}) {
        SCOPED_TRACE(changeAfter.count());
        // Start at a dump.
        const int reads = fake.tcpTable->reads;
        // Polls until the read count goes up, so that lastDump is exactly the time of a dump and
        // changeAfter is measured from there.
        while (fake.tcpTable->reads == reads)
            poll();
        const auto lastDump = now;
        while (now < lastDump + changeAfter)
            poll();
        // Switching between 3 and 4 rows makes the row count differ in each round, while the mark
        // stays at mark(3).
        const int rows = model.rowCount() == 3 ? 4 : 3;
        setRows(rows);
        const auto changedAt = now;
        while (model.rowCount() != rows) {
            // Also ends the loop if the change is never seen.
            ASSERT_LE(now - changedAt, bound + 200ms) << "the change was not seen in time";
            poll();
        }
        EXPECT_LE(now - changedAt, bound);
    }
}

TEST_F(Polls, AFailedDumpIsRetriedAtTheNextPoll) {
    poll();
    // An empty optional makes the table read fail; the moved mark makes sure that a read is tried.
    fake.tcpTable->table = std::nullopt;
    fake.tcpTable->mark = mark(9);
    poll();
    EXPECT_EQ(model.rowCount(), 3); // the list keeps what it shows
    setRows(5);
    poll(); // same indicator reading, but the last dump failed: read again
    EXPECT_EQ(model.rowCount(), 5);
}
