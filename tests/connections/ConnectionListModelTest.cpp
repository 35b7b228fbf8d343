#include "connections/ConnectionListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zw::connections;

namespace {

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

QStringList column(const ConnectionListModel& m, int c) {
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r)
        out << m.index(r, c).data().toString();
    return out;
}

} // namespace

TEST(ConnectionListModel, PassesTheModelTesterThroughFillSortAndUpdates) {
    ConnectionListModel model;
    QAbstractItemModelTester tester(&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    model.setItems({item("zeta", 5, 0), item("Alpha", 9, 1), item("beta", 1, 2)});
    model.sort(1, Qt::DescendingOrder);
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
    EXPECT_EQ(model.index(0, 3).data(ConnectionListModel::TagRole).toInt(), 17);
    EXPECT_EQ(model.index(0, 0).data(ConnectionListModel::IconNameRole).toString(),
              QStringLiteral("utilities-terminal"));
    EXPECT_FALSE(model.index(0, 0).data(Qt::DecorationRole).isValid());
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
    EXPECT_EQ(model.rowOfTag(1), 3);
    EXPECT_EQ(model.rowOfTag(99), -1);
    // Ports sort as numbers; a new fill keeps the chosen order.
    model.sort(1, Qt::DescendingOrder);
    EXPECT_EQ(column(model, 1), (QStringList{"9", "5", "3", "2", "1"}));
    model.setItems({item("a", 10, 0), item("b", 9, 1)});
    EXPECT_EQ(column(model, 1), (QStringList{"10", "9"}));
    EXPECT_EQ(model.rowOfTag(1), 1);
}

TEST(ConnectionListModel, PersistentIndexesFollowTheirLineThroughASort) {
    ConnectionListModel model;
    model.setItems({item("b", 1, 0), item("a", 2, 1)});
    QPersistentModelIndex p = model.index(0, 2); // "a"
    model.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(p.row(), 1);
    EXPECT_EQ(p.column(), 2);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setRemoteHost(p.row(), QStringLiteral("x"));
    EXPECT_EQ(changed.count(), 1);
    model.setRemoteHost(p.row(), QStringLiteral("x")); // same text: no signal
    model.setRemoteHost(-1, QStringLiteral("y"));
    model.setRemoteHost(5, QStringLiteral("y"));
    EXPECT_EQ(changed.count(), 1);
}
