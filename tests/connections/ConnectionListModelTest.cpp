/*
 * Checks the connection list's Qt model, and the filter and count text that go with it. Lines
 * enter either through setItems, a plain fill, or through updateItems, which pairs incoming lines
 * with the shown ones by key so that rows, persistent indexes and held lines survive a rebuild.
 * The tests read the result back through index().data() in sorted order, and rowOfTag leads from a
 * table slot to the row showing it. Each test owns its model, but the steps inside a test build on
 * the lines the earlier steps left, so their order matters. Where a QAbstractItemModelTester is
 * attached, it goes on before the first fill, so it watches every change signal that follows.
 */
#include "connections/ConnectionListModel.h"
#include "connections/ConnectionListFilter.h"
#include "connections/ConnectionListMerge.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zw::connections;

namespace {

// The key stays at its default, which is enough for fills and for the filter; tests that pair
// lines across updates use line() instead. The path follows from the text: "ssh" gives
// "/usr/bin/ssh".
ConnectionItem item(const char* text, int localPort, int tag, const char* host = "h") {
    ConnectionItem i;
    i.text = QString::fromUtf8(text);
    i.localPort = QString::number(localPort);
    i.remoteHost = QString::fromUtf8(host);
    i.remotePort = QStringLiteral("80");
    i.state = QStringLiteral("ESTABLISHED");
    i.path = QStringLiteral("/usr/bin/") + i.text;
    i.tag = tag;
    return i;
}

// Reads the display role row by row, so the result is the text in sorted order, not in the order
// the lines were passed in.
QStringList column(const ConnectionListModel& m, int c) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, c).data().toString();
    return out;
}

} // namespace

TEST(ConnectionListModel, PassesTheModelTesterThroughFillSortAndUpdates) {
    // In Warning mode the tester logs a broken model rule without failing the test; the update
    // tests further down use Fatal, which aborts at the first one.
    ConnectionListModel model;
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    model.setItems({item("zeta", 5, 0), item("Alpha", 9, 1), item("beta", 1, 2)});
    model.sort(1, Qt::DescendingOrder);
    // Row 0 is "Alpha" here: by descending port the lines are 9, 5, 1. The host is not the sort
    // column, so the new text does not call for a move.
    model.setRemoteHost(0, QStringLiteral("example.org"));
    model.sort(0);
    model.clear();
    model.setItems({item("a", 1, 3)});
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(ConnectionListModel, ColumnsHeadersAndRoles) {
    ConnectionListModel model;
    EXPECT_EQ(model.columnCount(), 6);
    const char* headers[] = {"アプリケーション", "ローカルポート", "リモートホスト",
                             "リモートポート",   "状態",           "パス"};
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(headers[c]));
    ConnectionItem i = item("ssh", 22, 17, "host.example");
    i.iconName = QStringLiteral("utilities-terminal");
    model.setItems({i});
    EXPECT_EQ(column(model, 0), QStringList{QStringLiteral("ssh")});
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("22"));
    EXPECT_EQ(model.index(0, 2).data().toString(), QStringLiteral("host.example"));
    EXPECT_EQ(model.index(0, 5).data().toString(), QStringLiteral("/usr/bin/ssh"));
    // The tag is asked for on column 3 and the icon name on column 0: a caller can take the tag
    // from whichever cell it has at hand here, not just the first.
    EXPECT_EQ(model.index(0, 3).data(ConnectionListModel::TagRole).toInt(), 17);
    EXPECT_EQ(model.index(0, 0).data(ConnectionListModel::IconNameRole).toString(),
              QStringLiteral("utilities-terminal"));
    EXPECT_FALSE(model.index(0, 0).data(Qt::DecorationRole).isValid());
    // Without a provider there is no decoration at all. With one, it is asked for the first
    // column, and the port column still answers with an invalid value.
    model.setDecorationProvider([](const ConnectionItem& it) { return QVariant(it.text + "!"); });
    EXPECT_EQ(model.index(0, 0).data(Qt::DecorationRole).toString(), QStringLiteral("ssh!"));
    EXPECT_FALSE(model.index(0, 1).data(Qt::DecorationRole).isValid());
}

TEST(ConnectionListModel, KeepsLinesSortedByNameAndFindsTags) {
    ConnectionListModel model;
    model.setItems({item("zeta", 5, 0), item("Unknown", 9, 1), item("alpha", 1, 2),
                    item("Alpha", 3, 3), item("alpha", 2, 4)});
    // Letter case does not order; equal names keep the table order.
    EXPECT_EQ(column(model, 0), (QStringList{"Alpha", "alpha", "alpha", "Unknown", "zeta"}));
    EXPECT_EQ(column(model, 1), (QStringList{"3", "1", "2", "9", "5"}));
    // Slot 1 belongs to "Unknown", which sorting put on row 3. A tag that no line carries gives
    // -1, so callers must check before using the row.
    EXPECT_EQ(model.rowOfTag(1), 3);
    EXPECT_EQ(model.rowOfTag(99), -1);
    // Ports sort as numbers; a new fill keeps the chosen order.
    model.sort(1, Qt::DescendingOrder);
    EXPECT_EQ(column(model, 1), (QStringList{"9", "5", "3", "2", "1"}));
    model.setItems({item("a", 10, 0), item("b", 9, 1)});
    // 10 before 9 is what tells numbers from text: compared as strings, "9" would come first in a
    // descending sort.
    EXPECT_EQ(column(model, 1), (QStringList{"10", "9"}));
    EXPECT_EQ(model.rowOfTag(1), 1);
}

TEST(ConnectionListModel, PersistentIndexesFollowTheirLineThroughASort) {
    ConnectionListModel model;
    model.setItems({item("b", 1, 0), item("a", 2, 1)});
    // A fill is already sorted by name, so "a" is on row 0 although it was passed second. The
    // descending sort then has to carry the index to row 1 and leave its column alone.
    QPersistentModelIndex p = model.index(0, 2); // "a"
    model.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(p.row(), 1);
    EXPECT_EQ(p.column(), 2);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setRemoteHost(p.row(), QStringLiteral("x"));
    EXPECT_EQ(changed.count(), 1);
    model.setRemoteHost(p.row(), QStringLiteral("x")); // same text: no signal
    // Rows outside the list are ignored without a signal. That covers -1, the answer of rowOfTag
    // for a tag that is gone, and a row past the end.
    model.setRemoteHost(-1, QStringLiteral("y"));
    model.setRemoteHost(5, QStringLiteral("y"));
    EXPECT_EQ(changed.count(), 1);
}

namespace {

// A line of connection id: its key is the id, its tag the table slot it is in now.
ConnectionItem line(const char* text, std::uint64_t id, int tag, const char* host = "h") {
    // The port is 40000 plus the id, so ids must stay below 25536 to fit 16 bits. The churn test
    // hands out at most 5 ids in each of 200 rounds, 1000 in all. Calls with the same id give
    // equal keys whatever their text, tag or host.
    ConnectionItem i = item(text, int(40000 + id), tag, host);
    i.key.cookie = id;
    i.key.localPort = std::uint16_t(40000 + id);
    return i;
}

// Tells lines apart by identity, where column() would show two connections of one program as the
// same text.
QList<std::uint64_t> ids(const ConnectionListModel& m) {
    QList<std::uint64_t> out;
    for (const ConnectionItem& i : m.items())
        out << i.key.cookie;
    return out;
}

} // namespace

TEST(ConnectionListModel, UpdateKeepsStayingLinesAndTheirPersistentIndexes) {
    ConnectionListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setItems({line("b", 1, 0), line("d", 2, 1), line("f", 3, 2), line("h", 4, 3)});
    QPersistentModelIndex f = model.index(2, 4);
    // The spies are created after the first fill, so the counts below belong to the update alone.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // d leaves, a, e and z arrive, the others move to other slots of the table.
    model.updateItems({line("z", 9, 0), line("h", 4, 1), line("e", 8, 2), line("b", 1, 3),
                       line("f", 3, 4), line("a", 7, 5)});
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(inserted.count(), 3); // three places: before b, between b and f, after h
    // The slots did change, b's from 0 to 3 for one, but without dataChanged. Code that needs a
    // slot or its row must look it up again after an update instead of waiting for a signal.
    EXPECT_EQ(changed.count(), 0);  // a new slot alone shows nothing new
    EXPECT_EQ(column(model, 0), (QStringList{"a", "b", "e", "f", "h", "z"}));
    EXPECT_EQ(f.row(), 3);
    EXPECT_EQ(f.column(), 4);
    EXPECT_EQ(model.rowOfTag(4), 3); // f's new slot
    EXPECT_EQ(model.rowOfTag(0), 5);

    // A new text for a staying line tells that row only.
    model.updateItems({line("z", 9, 0), line("h", 4, 1, "named"), line("e", 8, 2), line("b", 1, 3),
                       line("f", 3, 4), line("a", 7, 5)});
    ASSERT_EQ(changed.count(), 1);
    // The lines are a, b, e, f, h, z, so h is row 4; first and last row of the signal are the
    // same, which keeps a view from repainting its neighbours.
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 4);
    EXPECT_EQ(changed[0][1].toModelIndex().row(), 4);
    EXPECT_EQ(model.index(4, 2).data().toString(), QStringLiteral("named"));
}

TEST(ConnectionListModel, ALineWhoseSortTextChangesMovesWithItsIndex) {
    ConnectionListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setItems({line("a", 1, 0), line("c", 2, 1), line("e", 3, 2)});
    QPersistentModelIndex a = model.index(0, 0);
    QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
    // The program of socket 1 is named now ("a" was a guess), and sorts last.
    model.updateItems({line("x", 1, 0), line("c", 2, 1), line("e", 3, 2)});
    // Pairing goes by key, so the new text makes this a move. A removal followed by an insertion
    // would show the same lines but invalidate the persistent index.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(column(model, 0), (QStringList{"c", "e", "x"}));
    EXPECT_EQ(a.row(), 2);
    // And back to the top under a descending sort by port.
    model.sort(1, Qt::DescendingOrder);
    EXPECT_EQ(ids(model), (QList<std::uint64_t>{3, 2, 1}));
    ConnectionItem portChanged = line("x", 1, 0);
    // Only the shown port changes; the key still holds 40001, so the line is recognised as the
    // same one and moves ahead of 40003 and 40002.
    portChanged.localPort = QStringLiteral("50000");
    model.updateItems({portChanged, line("c", 2, 1), line("e", 3, 2)});
    EXPECT_EQ(ids(model), (QList<std::uint64_t>{1, 3, 2}));
    EXPECT_EQ(a.row(), 0);
}

TEST(ConnectionListModel, UpdateEndsAsAFullFillWouldThroughChurn) {
    // Random rebuilds: whatever stays, comes and goes, the lines are the incoming ones,
    // sorted by name, and a line that stays keeps its persistent index.
    ConnectionListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const char* names[] = {"curl", "ssh", "firefox", "Unknown", "git", "apt", "Curl"};
    std::uint32_t seed = 12345;
    // A linear congruential generator on wrapping 32-bit arithmetic; the result is taken from the
    // upper half because the low bits of such a generator repeat quickly. The start value fixes
    // the number sequence, but which line leaves also depends on QHash's iteration order, which
    // can differ between runs. n must not be 0, hence the check for an empty hash in the loop that
    // removes.
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    QHash<std::uint64_t, const char*> alive;
    std::uint64_t nextId = 1;
    for (int round = 0; round < 200; ++round) {
        // Up to 5 leave, up to 5 arrive.
        for (std::uint32_t k = next(6); k > 0 && !alive.isEmpty(); --k)
            alive.remove(
                std::next(alive.begin(), qsizetype(next(std::uint32_t(alive.size())))).key());
        for (std::uint32_t k = next(6); k > 0; --k)
            alive.insert(nextId++, names[next(7)]);
        // The watched line is chosen from those alive after this round's changes, while the model
        // still shows the previous round. One that has just arrived is not found and gives row -1,
        // so the index check is skipped. Ids start at 1, so 0 matches no line when nothing is
        // alive.
        const std::uint64_t watched = alive.isEmpty() ? 0 : alive.begin().key();
        const int watchedRow = int(ids(model).indexOf(watched));
        QPersistentModelIndex p = watchedRow >= 0 ? model.index(watchedRow, 3) : QModelIndex();

        // Lines go in by hash order with tags counted from 0, so the input is unsorted and a
        // staying line may change its slot from round to round.
        QVector<ConnectionItem> incoming;
        int tag = 0;
        for (auto it = alive.cbegin(); it != alive.cend(); ++it)
            incoming.append(line(it.value(), it.key(), tag++));
        model.updateItems(incoming);

        ASSERT_EQ(model.rowCount(), alive.size());
        for (int r = 0; r < model.rowCount(); ++r) {
            const ConnectionItem& shown = model.item(r);
            // A line that should have left has no entry in alive; value() then gives a null
            // pointer, which becomes an empty text and fails the comparison.
            ASSERT_EQ(shown.text, QString::fromUtf8(alive.value(shown.key.cookie)));
            ASSERT_EQ(model.rowOfTag(shown.tag), r);
            if (r > 0) {
                // Letter case is left out because "curl" and "Curl" are both in the name list and
                // may stand in either order.
                ASSERT_LE(model.item(r - 1).text.compare(shown.text, Qt::CaseInsensitive), 0);
            }
        }
        if (watchedRow >= 0) {
            // A watched line is still alive after the update, so its index must be valid and lead
            // to the same key wherever the line has moved.
            ASSERT_EQ(model.item(p.row()).key.cookie, watched) << "round " << round;
        }
    }
}

TEST(ConnectionListModel, EqualKeysPairUpInOrder) {
    // Empty slots of the table are all alike: two of them stay two lines.
    ConnectionListModel model;
    // Id 0 twice gives two equal keys. Pairing by key alone could match both incoming lines to one
    // shown line; taken in order, the first gets tag 1 and the second tag 2.
    model.setItems({line("Unknown", 0, 3), line("Unknown", 0, 4), line("a", 1, 0)});
    model.updateItems({line("a", 1, 0), line("Unknown", 0, 1), line("Unknown", 0, 2)});
    EXPECT_EQ(column(model, 0), (QStringList{"a", "Unknown", "Unknown"}));
    EXPECT_EQ(model.rowOfTag(1), 1);
    EXPECT_EQ(model.rowOfTag(2), 2);
    // With one incoming line for two equal ones, one is paired and the surplus goes, along with
    // "a".
    model.updateItems({line("Unknown", 0, 0)});
    EXPECT_EQ(model.rowCount(), 1);
}

TEST(ConnectionFilter, MatchesAnyColumnAndHidesClosingLines) {
    ConnectionItem curl = item("curl", 40001, 0, "example.org");
    // Both lines start with remote port 80; this change lets "443" find one of them. The path
    // cleared below does the same for "/usr/bin/".
    curl.remotePort = QStringLiteral("443");
    ConnectionItem waiting = item("Unknown", 40002, 1, "10.0.0.9");
    waiting.path.clear();
    waiting.state = QStringLiteral("TIME_WAIT");
    waiting.closing = true;
    struct Case {
        const char* text;
        bool hideClosing;
        bool curl;
        bool waiting;
    } cases[] = {
        {"", false, true, true},           {"", true, true, false},
        {"CURL", false, true, false},      {"/usr/bin/", false, true, false},
        {"example", false, true, false},   {"443", false, true, false},
        {"40002", false, false, true},     {"time_wait", false, false, true},
        {"time_wait", true, false, false}, {"  curl ", false, true, false},
        {"nothing", false, false, false},
    };
    // Each case runs against both lines. Text and the hide switch must both let a line through:
    // "time_wait" finds the waiting line, but not once closing lines are hidden. Letter case and
    // surrounding blanks in the text do not count.
    for (const Case& c : cases) {
        const ConnectionFilter f{QString::fromUtf8(c.text), c.hideClosing};
        EXPECT_EQ(f.matches(curl), c.curl) << c.text << " " << c.hideClosing;
        EXPECT_EQ(f.matches(waiting), c.waiting) << c.text << " " << c.hideClosing;
    }
    EXPECT_EQ(connectionCountText(12, 450), QStringLiteral("表示 12 / 全 450 件"));
}

TEST(ConnectionListModel, APairingPlannedBeforeTheLinesChangedIsNotUsed) {
    // Planned off the UI thread, then the user sorts by another column before it is applied.
    ConnectionListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setItems({line("a", 1, 0), line("b", 2, 1), line("c", 3, 2)});
    const QVector<ConnectionItem> incoming = {line("a", 1, 0), line("b", 2, 1, "named"),
                                              line("c", 3, 2), line("d", 4, 3)};
    ListMerge planned = planListMerge(model.items(), incoming);
    // The plan refers to the lines as they stand now, so it is stamped with the revision of that
    // same moment. The sort that follows changes the order, and using the plan's rows after it
    // would pair the wrong lines.
    planned.revision = model.revision();
    model.sort(0, Qt::DescendingOrder);
    model.updateItems(incoming, &planned);
    EXPECT_EQ(column(model, 0), (QStringList{"d", "c", "b", "a"}));
    EXPECT_EQ(model.index(2, 2).data().toString(), QStringLiteral("named"));
    // Still current, it is used as it is.
    const QVector<ConnectionItem> next = {line("a", 1, 0), line("d", 4, 1)};
    planned = planListMerge(model.items(), next);
    planned.revision = model.revision();
    model.updateItems(next, &planned);
    EXPECT_EQ(column(model, 0), (QStringList{"d", "a"}));
}

TEST(ConnectionListModel, AHeldLineStaysMarkedEndedUntilItIsLetGo) {
    ConnectionListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setItems({line("b", 1, 0), line("d", 2, 1), line("f", 3, 2)});
    // The hold is on a key, not on a row, so it keeps to d while other lines come and go around
    // it.
    model.holdLine(model.item(1).key); // d
    QSignalSpy ended(&model, &ConnectionListModel::heldLineEnded);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // The steps run in order on one model, each starting from the lines the previous one left, so
    // they cannot be rearranged. The signal count runs on as well: it stays 1 after the first step
    // because d's end is told once.
    struct Step {
        const char* what;
        QVector<ConnectionItem> incoming;
        QList<std::uint64_t> ids; // the lines afterwards, in order
        int endedRow;             // the row of d's ended line; -1: none
        int endedSignals;         // heldLineEnded so far
    };
    const QVector<Step> steps = {
        {"d and f end: d stays, f goes", {line("b", 1, 0)}, {1, 2}, 1, 1},
        {"another rebuild keeps it, told once",
         {line("b", 1, 1), line("a", 4, 0)},
         {4, 1, 2},
         2,
         1},
        {"every other line ends", {}, {2}, 0, 1},
        {"d comes back under its key: live again", {line("d", 2, 3)}, {2}, -1, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        model.updateItems(s.incoming);
        EXPECT_EQ(ids(model), s.ids);
        // The key is rebuilt with tag 0, which makes no difference as the tag is not part of it. A
        // line that is live again answers -1, just like one that is not there.
        EXPECT_EQ(model.endedRowOf(line("d", 2, 0).key), s.endedRow);
        EXPECT_EQ(ended.count(), s.endedSignals);
        if (s.endedRow >= 0) {
            EXPECT_TRUE(model.index(s.endedRow, 0).data(ConnectionListModel::EndedRole).toBool());
            EXPECT_EQ(model.index(s.endedRow, 4).data().toString(), QStringLiteral("終了"));
            // An ended line has no table slot any more. With -1 as its tag it cannot be mistaken
            // for the connection that now uses its old slot.
            EXPECT_EQ(model.item(s.endedRow).tag, -1);
            EXPECT_EQ(model.index(s.endedRow, 0).data().toString(), QStringLiteral("d"));
        }
    }
    EXPECT_EQ(model.index(0, 4).data().toString(), QStringLiteral("ESTABLISHED"));

    // Ended again, then let go: the line goes only when it is no longer held.
    model.updateItems({line("b", 1, 0)});
    ASSERT_EQ(model.endedRowOf(line("d", 2, 0).key), 1);
    // d is still held, so this call leaves it in place. Once the hold passes to b, d is an ended
    // line that nobody holds, and the next call removes it.
    model.dropEndedLines();
    EXPECT_EQ(ids(model), (QList<std::uint64_t>{1, 2}));
    model.holdLine(line("b", 1, 0).key);
    model.dropEndedLines();
    EXPECT_EQ(ids(model), (QList<std::uint64_t>{1}));
    EXPECT_EQ(model.rowOfTag(0), 0);
    // A line that is not held simply goes.
    model.holdLine(std::nullopt);
    model.updateItems({});
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(ConnectionFilter, TheCountTellsWhatTheListsBoundLeftOut) {
    struct Case {
        int shown, total;
        LeftOutRows leftOut;
        const char* text;
    };
    // The total passed in does not include the rows left out; the text adds them: 1995 + 34005 =
    // 36000, and 2001 + 99 = 2100. When every omitted row is a closing one, a single number says
    // it; otherwise the closing share is named separately, even when it is 0. With nothing omitted
    // the bracket is dropped.
    const Case cases[] = {
        {12, 450, {}, "表示 12 / 全 450 件"},
        {1995, 1995, {34005, 34005}, "表示 1995 / 全 36000 件（終了処理中 34005 件を省略）"},
        {40, 2001, {99, 90}, "表示 40 / 全 2100 件（99 件を省略、うち終了処理中 90 件）"},
        {2001, 2001, {5, 0}, "表示 2001 / 全 2006 件（5 件を省略、うち終了処理中 0 件）"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(connectionCountText(c.shown, c.total, c.leftOut), QString::fromUtf8(c.text));
}
