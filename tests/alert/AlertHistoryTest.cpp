#include "alert/AlertHistory.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using zw::alert::AlertHistory;
using zw::alert::AlertKind;
using zw::alert::AlertRecord;

namespace {

const QDateTime T0(QDate(2026, 12, 13), QTime(9, 0, 0));

QStringList subjects(const AlertHistory& h) {
    QStringList out;
    for (const AlertRecord& r : h.records())
        out << r.subject + QLatin1Char('x') + QString::number(r.count);
    return out;
}

} // namespace

TEST(AlertHistory, RepeatsWithinARoundFoldNewestFirst) {
    AlertHistory h;
    QAbstractItemModelTester tester(&h, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy closed(&h, &AlertHistory::roundClosed);
    // One rebuild: curl has three connections, ssh one.
    h.add(AlertKind::Application, "curl", "/usr/bin/curl", {}, T0);
    h.add(AlertKind::Application, "ssh", "/usr/bin/ssh", {}, T0);
    h.add(AlertKind::Application, "curl", "/usr/bin/curl", {}, T0.addSecs(1));
    // A share alert between them is a round of its own and folds nothing.
    h.add(AlertKind::Share, "PC01", "192.0.2.5", "alice", T0.addSecs(1));
    h.add(AlertKind::Application, "curl", "/usr/bin/curl", {}, T0.addSecs(1));
    EXPECT_EQ(subjects(h), QStringList({"PC01x1", "sshx1", "curlx3"}));
    EXPECT_EQ(h.records().back().time, T0); // the first raising's time

    h.closeRound(AlertKind::Application);
    ASSERT_EQ(closed.size(), 1);
    const auto round = closed.at(0).at(0).value<QList<AlertRecord>>();
    ASSERT_EQ(round.size(), 2);
    EXPECT_EQ(round[0].subject, "curl"); // oldest first, as a file is read
    EXPECT_EQ(round[0].count, 3);
    EXPECT_EQ(round[1].subject, "ssh");

    // The next rebuild starts new lines; the share round is still open.
    h.add(AlertKind::Application, "curl", "/usr/bin/curl", {}, T0.addSecs(40));
    h.add(AlertKind::Share, "PC01", "192.0.2.5", "alice", T0.addSecs(40));
    EXPECT_EQ(subjects(h), QStringList({"curlx1", "PC01x2", "sshx1", "curlx3"}));
    // Another path under the same name, or another user, is another line.
    h.add(AlertKind::Application, "curl", "/opt/curl", {}, T0.addSecs(40));
    h.add(AlertKind::Share, "PC01", "192.0.2.5", "bob", T0.addSecs(40));
    EXPECT_EQ(h.rowCount(), 6);

    h.closeRounds();
    EXPECT_EQ(closed.size(), 3);
    h.closeRounds(); // nothing open: nothing handed on
    EXPECT_EQ(closed.size(), 3);
}

TEST(AlertHistory, KeepsTheNewestUpToItsBound) {
    AlertHistory h(5);
    QAbstractItemModelTester tester(&h, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy closed(&h, &AlertHistory::roundClosed);
    for (int i = 0; i < 8; ++i)
        h.add(AlertKind::Application, QStringLiteral("p%1").arg(i), {}, {}, T0.addSecs(i));
    EXPECT_EQ(subjects(h), QStringList({"p7x1", "p6x1", "p5x1", "p4x1", "p3x1"}));
    // A repeat of a line that has left the history starts a new one.
    h.add(AlertKind::Application, "p0", {}, {}, T0.addSecs(9));
    h.add(AlertKind::Application, "p7", {}, {}, T0.addSecs(9));
    EXPECT_EQ(subjects(h), QStringList({"p0x1", "p7x2", "p6x1", "p5x1", "p4x1"}));
    h.closeRound(AlertKind::Application);
    ASSERT_EQ(closed.size(), 1);
    // Only the lines still held are handed on.
    EXPECT_EQ(closed.at(0).at(0).value<QList<AlertRecord>>().size(), 5);

    AlertHistory full;
    EXPECT_EQ(full.limit(), 1000);
    for (int i = 0; i < 1200; ++i)
        full.add(AlertKind::Share, QStringLiteral("PC%1").arg(i), {}, {}, T0);
    EXPECT_EQ(full.rowCount(), 1000);
    EXPECT_EQ(full.records().front().subject, "PC1199");
    EXPECT_EQ(full.records().back().subject, "PC200");
}

TEST(AlertHistory, ColumnsAsTheWindowShowsThem) {
    AlertHistory h;
    h.add(AlertKind::Share, "PC01", "192.0.2.5", "alice", T0);
    h.add(AlertKind::Share, "PC01", "192.0.2.5", "alice", T0);
    auto cell = [&](int column) { return h.data(h.index(0, column)).toString(); };
    EXPECT_EQ(cell(AlertHistory::TimeColumn), "2026/12/13 09:00:00");
    EXPECT_EQ(cell(AlertHistory::KindColumn), AlertHistory::kindText(AlertKind::Share));
    EXPECT_EQ(cell(AlertHistory::SubjectColumn), "PC01");
    EXPECT_EQ(cell(AlertHistory::DetailColumn), "192.0.2.5");
    EXPECT_EQ(cell(AlertHistory::UserColumn), "alice");
    EXPECT_EQ(cell(AlertHistory::CountColumn), "2");
    EXPECT_EQ(h.columnCount(), AlertHistory::ColumnCount);
    for (int c = 0; c < h.columnCount(); ++c)
        EXPECT_FALSE(h.headerData(c, Qt::Horizontal).toString().isEmpty()) << c;
}
