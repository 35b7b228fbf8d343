#include "TcpRows.h"
#include "Wait.h"

#include "connections/ApplicationLog.h"
#include "connections/ConnectionMonitor.h"
#include "platform/fake/FakePlatform.h"

#include "support/TempDir.h"

#include <QAbstractItemModelTester>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <thread>

using namespace zw::connections;
using zw::platform::TcpState::Closed;
using zw::platform::TcpState::Established;
using zw::platform::TcpState::Listening;
using zw::platform::TcpState::TimeWait;
using zw::test::tcpRow;
using zw::test::udpRow;

namespace {

const QDateTime Noon(QDate(2004, 12, 31), QTime(12, 0, 5));

struct Monitor : ::testing::Test {
    zw::test::TempDir dir;
    zw::platform::FakePlatform fake;
    ConnectionListModel model;
    QAbstractItemModelTester tester{&model,
                                    QAbstractItemModelTester::FailureReportingMode::Warning};
    std::unique_ptr<ConnectionMonitor> monitor;
    QStringList alerts;
    std::atomic<int> lookups = 0;
    bool appWatch = true;

    Monitor() {
        monitor = std::make_unique<ConnectionMonitor>(
            ConnectionMonitor::Services{*fake.tcpTable, *fake.socketOwners, *fake.processes,
                                        fake.programIcons},
            model, dir.file(QStringLiteral("logs")),
            ConnectionMonitor::AppListPlace{dir.path(), QString()});
        monitor->Appview = [this](const QString& text) { alerts << text; };
        monitor->AppWatch = [this] { return appWatch; };
        monitor->clock = [] { return Noon; };
        monitor->CheckDictionary = [this](const QString& address) {
            ++lookups;
            return QStringLiteral("host-") + address;
        };
        fake.processes->paths = {{100, QStringLiteral("/usr/bin/curl")},
                                 {200, QStringLiteral("/opt/My Apps/fetch \"x\"")}};
        fake.socketOwners->ownerPids = {{1, 100}, {2, 100}, {3, 200}, {4, 200}, {5, 300}};
        fake.programIcons->icons = {{QStringLiteral("/usr/bin/curl"), QStringLiteral("curl-icon")}};
        fake.tcpTable->table = std::vector{
            tcpRow(Established, "127.0.0.1", 40001, "10.0.0.7", 443, 1),
            tcpRow(Listening, "0.0.0.0", 8080, "0.0.0.0", 0, 2),
            tcpRow(Established, "127.0.0.1", 40002, "192.168.0.1", 80, 3),
            tcpRow(Established, "127.0.0.1", 40003, "10.0.0.7", 8443, 4),
            tcpRow(Established, "127.0.0.1", 40004, "10.0.0.8", 22, 5), // owner unreadable
            tcpRow(TimeWait, "127.0.0.1", 40005, "10.0.0.9", 80, 0),    // no owner any more
            tcpRow(Established, "127.0.0.1", 40006, "10.0.0.7", 25, 1),
        };
        // The same owner as the first row, but a socket of its own.
        (*fake.tcpTable->table)[6].cookie = 1099;
    }

    // Runs NotOnline(online) and waits for the table read and any rebuild it starts.
    void tick(bool online = true) {
        monitor->NotOnline(online);
        ASSERT_TRUE(
            zw::test::waitUntil([&] { return !monitor->Polling() && !monitor->Refreshing(); }));
    }
    void rebuild() {
        QSignalSpy done(monitor.get(), &ConnectionMonitor::refreshFinished);
        monitor->RefreshList();
        ASSERT_TRUE(done.count() > 0 || done.wait(5000));
    }
    QStringList column(int c) const {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r)
            out << model.index(r, c).data().toString();
        return out;
    }
};

} // namespace

TEST_F(Monitor, OnlineStateSwitchesTheListAndRowCountTriggersRebuilds) {
    QSignalSpy switched(monitor.get(), &ConnectionMonitor::listSwitched);
    QSignalSpy finished(monitor.get(), &ConnectionMonitor::refreshFinished);
    tick(false); // offline, list off: nothing
    EXPECT_EQ(fake.tcpTable->reads, 0);
    tick(true); // comes online: switched on, not filled yet
    EXPECT_TRUE(monitor->ListActive);
    EXPECT_EQ(switched.count(), 1);
    EXPECT_EQ(fake.tcpTable->reads, 0);
    EXPECT_EQ(model.rowCount(), 0);
    tick(); // first read: a change
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(model.rowCount(), 6);
    tick(); // same count: one read, no rebuild
    EXPECT_EQ(fake.tcpTable->reads, 2);
    EXPECT_EQ(finished.count(), 1);
    tick(false); // offline: emptied and switched off
    EXPECT_FALSE(monitor->ListActive);
    EXPECT_EQ(model.rowCount(), 0);
    ASSERT_EQ(switched.count(), 2);
    EXPECT_FALSE(switched.at(1).at(0).toBool());
    tick(true); // back online: on, no read
    tick(true); // same count as the last online read: stays empty
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(model.rowCount(), 0);
    fake.tcpTable->table->pop_back();
    tick(true); // the count differs: filled again
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(model.rowCount(), 5);
}

TEST_F(Monitor, ListShowsEveryConnectionButListeningOnesSortedByName) {
    monitor->setResolveHostchk(true);
    monitor->stack().LoadTcpTable();
    rebuild();
    EXPECT_EQ(column(0),
              (QStringList{"curl", "curl", "fetch \"x\"", "fetch \"x\"", "Unknown", "Unknown"}));
    EXPECT_EQ(column(1), (QStringList{"40001", "40006", "40002", "40003", "40004", "40005"}));
    EXPECT_EQ(column(2), (QStringList{"10.0.0.7", "10.0.0.7", "192.168.0.1", "10.0.0.7", "10.0.0.8",
                                      "10.0.0.9"}));
    EXPECT_EQ(column(3), (QStringList{"443", "25", "80", "8443", "22", "80"}));
    EXPECT_EQ(column(4), (QStringList{"ESTABLISHED", "ESTABLISHED", "ESTABLISHED", "ESTABLISHED",
                                      "ESTABLISHED", "TIME_WAIT"}));
    EXPECT_EQ(column(5), (QStringList{"/usr/bin/curl", "/usr/bin/curl", "/opt/My Apps/fetch \"x\"",
                                      "/opt/My Apps/fetch \"x\"", "", ""}));
    // Tags point at the rows in TcpConnections; the listening row 1 is not listed.
    QList<int> tags;
    for (int r = 0; r < model.rowCount(); ++r)
        tags << model.item(r).tag;
    EXPECT_EQ(tags, (QList<int>{0, 6, 2, 3, 4, 5}));
    EXPECT_EQ(monitor->TcpConnections()[1].State, QStringLiteral("2"));
    EXPECT_EQ(monitor->TcpConnections()[1].ProgramPath, QString());
    EXPECT_EQ(model.item(0).iconName, QStringLiteral("curl-icon"));
    EXPECT_EQ(model.item(2).iconName, QString());
    EXPECT_EQ(lookups, 0); // addresses shown: no names looked up
}

TEST_F(Monitor, EmptySlotIsListedAsUnknown) {
    fake.tcpTable->table = std::vector{tcpRow(Listening, "0.0.0.0", 0, "0.0.0.0", 0, 0),
                                       tcpRow(Established, "127.0.0.1", 1, "127.0.0.1", 2, 1)};
    monitor->stack().LoadTcpTable();
    rebuild();
    ASSERT_EQ(model.rowCount(), 2);
    const ConnectionItem& empty = model.item(model.rowOfTag(0));
    EXPECT_EQ(empty.text, QStringLiteral("Unknown"));
    EXPECT_EQ(empty.localPort, QStringLiteral("0"));
    EXPECT_EQ(empty.remotePort, QStringLiteral("0"));
    EXPECT_EQ(empty.remoteHost, QStringLiteral("host-0.0.0.0"));
    EXPECT_EQ(empty.state, QString());
    EXPECT_EQ(empty.path, QString());
}

TEST_F(Monitor, HostNamesReplaceThePlaceholderAsTheyArrive) {
    QSemaphore gate;
    monitor->CheckDictionary = [&](const QString& address) {
        gate.acquire();
        ++lookups;
        return QStringLiteral("host-") + address;
    };
    QSignalSpy finished(monitor.get(), &ConnectionMonitor::refreshFinished);
    monitor->stack().LoadTcpTable();
    monitor->RefreshList();
    ASSERT_TRUE(zw::test::waitUntil([&] { return model.rowCount() == 6; }));
    EXPECT_EQ(column(2), QStringList(6, QStringLiteral("読込み中...")));
    EXPECT_TRUE(monitor->Refreshing());
    // One look-up per address names every line of it: both of curl's and one of fetch's.
    gate.release(1);
    ASSERT_TRUE(zw::test::waitUntil(
        [&] { return model.index(3, 2).data().toString() == QStringLiteral("host-10.0.0.7"); }));
    EXPECT_EQ(model.index(0, 2).data().toString(), QStringLiteral("host-10.0.0.7"));
    EXPECT_EQ(model.index(1, 2).data().toString(), QStringLiteral("host-10.0.0.7"));
    EXPECT_EQ(model.index(2, 2).data().toString(), QStringLiteral("読込み中..."));
    // Checked while names come in: no second rebuild, the rest keep the placeholder.
    monitor->ResolveHostchkClicked(true);
    gate.release(10);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_LE(lookups, 3);
    EXPECT_EQ(model.index(5, 2).data().toString(), QStringLiteral("読込み中..."));
    EXPECT_FALSE(monitor->Refreshing());
    // The next click rebuilds with addresses.
    monitor->ResolveHostchkClicked(true);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(model.index(5, 2).data().toString(), QStringLiteral("10.0.0.9"));
}

TEST_F(Monitor, ARebuildKeepsStayingLinesAndTheirNamesAndLooksUpOnlyNewAddresses) {
    monitor->stack().LoadTcpTable();
    rebuild();
    EXPECT_EQ(lookups, 4); // four distinct remote addresses
    ASSERT_EQ(model.index(2, 1).data().toString(), QStringLiteral("40002"));
    const QPersistentModelIndex fetch = model.index(2, 1);
    // A line once named never shows the placeholder again, at any step of the change.
    QSet<quint16> named;
    bool flippedBack = false;
    auto check = [&] {
        for (const ConnectionItem& i : model.items()) {
            if (i.remoteHost != ResolvingPlaceholder)
                named.insert(i.key.localPort);
            else if (named.contains(i.key.localPort))
                flippedBack = true;
        }
    };
    check();
    QObject::connect(&model, &QAbstractItemModel::dataChanged, check);
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, check);
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, check);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    QSemaphore gate;
    monitor->CheckDictionary = [&](const QString& address) {
        gate.acquire();
        ++lookups;
        return QStringLiteral("host-") + address;
    };
    // curl's first connection ends, a new one to a new address begins.
    fake.tcpTable->table->erase(fake.tcpTable->table->begin());
    fake.tcpTable->table->push_back(tcpRow(Established, "127.0.0.1", 40007, "10.0.0.50", 443, 1));
    fake.tcpTable->table->push_back(tcpRow(Established, "127.0.0.1", 40008, "10.0.0.8", 443, 1));
    QSignalSpy finished(monitor.get(), &ConnectionMonitor::refreshFinished);
    monitor->stack().LoadTcpTable();
    monitor->RefreshList();
    ASSERT_TRUE(zw::test::waitUntil([&] { return model.rowCount() == 7; }));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(column(1),
              (QStringList{"40006", "40007", "40008", "40002", "40003", "40004", "40005"}));
    EXPECT_EQ(column(2),
              (QStringList{"host-10.0.0.7", "読込み中...", "host-10.0.0.8", "host-192.168.0.1",
                           "host-10.0.0.7", "host-10.0.0.8", "host-10.0.0.9"}));
    EXPECT_EQ(fetch.row(), 3);
    gate.release(1);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(lookups, 5); // only the new address
    EXPECT_EQ(model.index(1, 2).data().toString(), QStringLiteral("host-10.0.0.50"));
    EXPECT_FALSE(flippedBack);
    // Addresses asked for: the next rebuild shows them, and back to names at once.
    monitor->ResolveHostchkClicked(true);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(model.index(1, 2).data().toString(), QStringLiteral("10.0.0.50"));
    monitor->ResolveHostchkClicked(false);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(model.index(1, 2).data().toString(), QStringLiteral("host-10.0.0.50"));
    EXPECT_EQ(lookups, 5);
}

TEST_F(Monitor, AnUnregisteredProgramAlertsOncePerRunWithItsConnectionsCounted) {
    dir.write(QStringLiteral("app.ini"), "fetch \"x\",Ok\r\n");
    monitor->stack().LoadTcpTable();
    QSignalSpy unregistered(monitor.get(), &ConnectionMonitor::unregisteredProgram);
    QSignalSpy counted(monitor.get(), &ConnectionMonitor::unregisteredConnections);
    rebuild();
    // curl holds two connections: one alert, two connections counted.
    const QString alert = QStringLiteral("[アプリケーション]\r\ncurl\r\n");
    EXPECT_EQ(alerts, QStringList{alert});
    ASSERT_EQ(unregistered.count(), 1);
    EXPECT_EQ(
        unregistered.at(0),
        (QVariantList{QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"), alert,
                      QStringLiteral("tcp"), QStringLiteral("10.0.0.7"), QStringLiteral("443")}));
    ASSERT_FALSE(counted.isEmpty());
    EXPECT_EQ(counted.last().at(3).toULongLong(), 2u);
    EXPECT_EQ(counted.last().at(4).toDateTime(), Noon);
    // The same connections in 200 rebuilds: nothing more.
    for (int i = 0; i < 200; ++i)
        rebuild();
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(unregistered.count(), 1);
    EXPECT_EQ(counted.last().at(3).toULongLong(), 2u);
    // A new connection of curl only counts.
    fake.socketOwners->ownerPids[6] = 100;
    fake.tcpTable->table->push_back(tcpRow(Established, "127.0.0.1", 40007, "10.0.0.7", 80, 6));
    monitor->stack().LoadTcpTable();
    rebuild();
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(counted.last().at(3).toULongLong(), 3u);
    // The same name from another path is another program: it alerts.
    fake.processes->paths[300] = QStringLiteral("/tmp/curl");
    rebuild();
    EXPECT_EQ(alerts.size(), 2);
    EXPECT_EQ(unregistered.last().at(1).toString(), QStringLiteral("/tmp/curl"));
    // A new run of the watch alerts again.
    monitor->endRun();
    rebuild();
    EXPECT_EQ(alerts.size(), 4);
    alerts.clear();
    monitor->endRun();
    appWatch = false;
    rebuild();
    EXPECT_TRUE(alerts.isEmpty());
    appWatch = true;
    monitor->AppList().WriteCache2(QStringLiteral("curl"));
    const qsizetype before = unregistered.count();
    rebuild();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(unregistered.count(), before);
}

TEST_F(Monitor, ThreeHundredConnectionsOfOneProgramRaiseOneAlertCountingThem) {
    std::vector<zw::platform::TcpTableRow> rows;
    for (unsigned i = 0; i < 300; ++i) {
        rows.push_back(tcpRow(Established, "127.0.0.1", 20000 + i, "10.0.0.7", 443, 500 + i));
        fake.socketOwners->ownerPids[500 + i] = 100;
    }
    fake.tcpTable->table = rows;
    monitor->setResolveHostchk(true);
    QSignalSpy unregistered(monitor.get(), &ConnectionMonitor::unregisteredProgram);
    QSignalSpy counted(monitor.get(), &ConnectionMonitor::unregisteredConnections);
    monitor->stack().LoadTcpTable();
    rebuild();
    rebuild();
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_EQ(unregistered.count(), 1);
    ASSERT_FALSE(counted.isEmpty());
    EXPECT_EQ(counted.last().at(3).toULongLong(), 300u);
    EXPECT_EQ(monitor->unregisteredPrograms().programs(), 1u);
}

TEST_F(Monitor, ApplicationLogSaysWhenAConnectionIsFirstSeenAndWhenItEnds) {
    monitor->setChelog(true);
    monitor->stack().LoadTcpTable();
    rebuild();
    const QString file = QStringLiteral("logs/application20041231.txt");
    QList<QByteArray> lines = dir.read(file).split('\n');
    // Five lines and the end after the last: the TIME_WAIT row, a connection its program
    // closed before, starts nothing.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines[0], QByteArray("2004/12/31 12:00:05\tcurl\t40001\thost-10.0.0.7\t443\t"
                                   "ESTABLISHED\t/usr/bin/curl\r"));
    EXPECT_FALSE(dir.read(file).contains("TIME_WAIT"));
    // A click on ResolveHostchk rebuilds the same connections: nothing new to say.
    QSignalSpy finished(monitor.get(), &ConnectionMonitor::refreshFinished);
    monitor->ResolveHostchkClicked(true);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(dir.read(file).split('\n').size(), 6);
    // One connection goes, one comes: a line for each, the ended one as it was first seen.
    std::erase_if(*fake.tcpTable->table, [](const auto& r) { return r.cookie == 1001; });
    fake.tcpTable->table->push_back(tcpRow(Established, "127.0.0.1", 40100, "10.0.0.5", 21, 3));
    fake.tcpTable->table->back().cookie = 2001;
    monitor->stack().LoadTcpTable();
    rebuild();
    lines = dir.read(file).split('\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[5], QByteArray("2004/12/31 12:00:05\tfetch \"x\"\t40100\t10.0.0.5\t21\t"
                                   "ESTABLISHED\t/opt/My Apps/fetch \"x\"\r"));
    EXPECT_EQ(lines[6], QByteArray("2004/12/31 12:00:05\tcurl\t40001\thost-10.0.0.7\t443\t"
                                   "終了\t/usr/bin/curl\r"));
    // Switched off and on: the list shown is logged again as first seen.
    monitor->ListActive = true;
    monitor->setChelog(false);
    monitor->setChelog(true);
    EXPECT_EQ(dir.read(file).split('\n').size(), 8 + 5);
}

TEST_F(Monitor, ATimeWaitStormWritesOnlyTheEndsOfTheConnectionsThatClosed) {
    monitor->setChelog(true);
    monitor->stack().LoadTcpTable();
    rebuild();
    const QString file = QStringLiteral("logs/application20041231.txt");
    const qsizetype before = dir.read(file).count('\n');
    // curl's connection closes into TIME_WAIT (the same socket), and thousands of other
    // TIME_WAIT sockets come and go, a different few each rebuild, as a list bound keeps them.
    auto& table = *fake.tcpTable->table;
    table[0].state = TimeWait;
    for (int round = 0; round < 3; ++round) {
        std::erase_if(table, [](const auto& r) { return r.cookie >= 100000; });
        for (unsigned i = 0; i < 500; ++i) {
            table.push_back(tcpRow(TimeWait, "127.0.0.1", 50000 + i + 500 * unsigned(round),
                                   "127.0.0.1", 8080, 0));
            table.back().cookie = 100000 + i + 500 * unsigned(round);
        }
        monitor->stack().LoadTcpTable();
        rebuild();
    }
    // One unlisted TIME_WAIT socket the kernel says is gone.
    auto gone = tcpRow(TimeWait, "127.0.0.1", 60000, "127.0.0.1", 8080, 0);
    gone.cookie = 200000;
    fake.tcpTable->ended.sockets.push_back(gone);
    tick();
    const QList<QByteArray> lines = dir.read(file).split('\n').mid(before);
    ASSERT_EQ(lines.size(), 2) << dir.read(file).toStdString(); // and the end after the last
    EXPECT_EQ(lines[0], QByteArray("2004/12/31 12:00:05\tcurl\t40001\thost-10.0.0.7\t443\t"
                                   "終了\t/usr/bin/curl\r"));
}

TEST_F(Monitor, AThousandShortConnectionsMakeTwoLinesEachInTheLogsFields) {
    // A second per look at the clock: the lines of one take share one second.
    QDateTime at = Noon;
    monitor->clock = [&at] { return at = at.addSecs(1); };
    monitor->setChelog(true);
    tick(true);
    tick();
    const QString file = QStringLiteral("logs/application20041231.txt");
    const qsizetype before = dir.read(file).count('\n');
    // Each lived between two polls: the kernel announced it when it ended.
    for (std::uint64_t i = 0; i < 1000; ++i) {
        auto r = tcpRow(Closed, "127.0.0.1", 30000 + unsigned(i), "10.1.0.1", 80, 0);
        r.cookie = 500000 + i;
        r.uid = 1000;
        fake.tcpTable->ended.sockets.push_back(r);
    }
    tick();
    const QList<QByteArray> lines = dir.read(file).split('\n').mid(before);
    ASSERT_EQ(lines.size(), 2001); // and the end after the last
    int opened = 0;
    int ended = 0;
    for (qsizetype i = 0; i < 2000; ++i) {
        const QByteArrayList f = lines[i].chopped(1).split('\t');
        ASSERT_EQ(f.size(), 7) << lines[i].toStdString();
        EXPECT_TRUE(
            QDateTime::fromString(QString::fromLatin1(f[0]), QStringLiteral("yyyy/MM/dd HH:mm:ss"))
                .isValid());
        EXPECT_EQ(f[1], "Unknown (uid 1000)");
        EXPECT_EQ(f[2], QByteArray::number(30000 + i / 2));
        EXPECT_EQ(f[3], "10.1.0.1");
        opened += f[5] == "CLOSED";
        ended += f[5] == "終了";
    }
    EXPECT_EQ(opened, 1000);
    EXPECT_EQ(ended, 1000);
}

TEST_F(Monitor, EmptyListStillCreatesTheDaysLogFile) {
    monitor->setChelog(true);
    fake.tcpTable->table = std::vector{tcpRow(Listening, "0.0.0.0", 80, "0.0.0.0", 0, 2)};
    monitor->stack().LoadTcpTable();
    rebuild();
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_TRUE(dir.exists(QStringLiteral("logs/application20041231.txt")));
    EXPECT_TRUE(dir.read(QStringLiteral("logs/application20041231.txt")).isEmpty());
}

TEST_F(Monitor, MoreThan2001ConnectionsAndVanishingProcesses) {
    std::vector<zw::platform::TcpTableRow> big;
    for (unsigned i = 0; i < 2500; ++i) {
        big.push_back(tcpRow(Established, "127.0.0.1", 1024 + i, "127.0.0.1", 80, i + 10));
        // Half the owners end before their paths are read.
        fake.socketOwners->ownerPids[i + 10] = i % 2 ? 100 : 9000 + i;
    }
    fake.tcpTable->table = big;
    monitor->setResolveHostchk(true);
    monitor->stack().LoadTcpTable();
    rebuild();
    EXPECT_EQ(model.rowCount(), 2001);
    EXPECT_EQ(column(0).count(QStringLiteral("Unknown")), 1001);
    EXPECT_EQ(model.item(0).text, QStringLiteral("curl"));
}

TEST_F(Monitor, DestroyedWhileNamesAreLookedUp) {
    QSemaphore gate;
    monitor->CheckDictionary = [&](const QString& a) {
        gate.acquire();
        return a;
    };
    monitor->stack().LoadTcpTable();
    monitor->RefreshList();
    ASSERT_TRUE(zw::test::waitUntil([&] { return model.rowCount() == 6; }));
    gate.release(1);
    std::thread releaser([&] {
        QThread::msleep(50);
        gate.release(100);
    });
    monitor.reset(); // waits for the look-up under way, skips the rest
    releaser.join();
    SUCCEED();
}

TEST_F(Monitor, IPv6AndUdpRowsAreListedAndLogged) {
    fake.socketOwners->ownerPids = {{1, 100}, {2, 100}, {3, 200}, {4, 200}, {5, 100}, {6, 100}};
    fake.tcpTable->table = std::vector{
        tcpRow(Established, "::1", 40001, "::1", 8080, 1),
        tcpRow(Established, "::ffff:127.0.0.1", 40002, "::ffff:127.0.0.1", 8080, 2),
        udpRow(Established, "10.0.0.1", 40003, "10.0.0.53", 53, 3),
        udpRow(Established, "2001:db8::1", 40004, "2001:db8:0:0:0:0:0:35", 443, 4),
        udpRow(Closed, "0.0.0.0", 40005, "0.0.0.0", 0, 5),   // bound by sendto()
        udpRow(Listening, "0.0.0.0", 5353, "0.0.0.0", 0, 6), // only receives: not listed
        tcpRow(Listening, "::", 8080, "::", 0, 6),
    };
    monitor->setResolveHostchk(true);
    monitor->setChelog(true);
    monitor->stack().LoadTcpTable();
    QSignalSpy unregistered(monitor.get(), &ConnectionMonitor::unregisteredProgram);
    rebuild();
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_EQ(column(1), (QStringList{"40001", "40002", "40005", "40003", "40004"}));
    EXPECT_EQ(column(2), (QStringList{"::1", "127.0.0.1", "0.0.0.0", "10.0.0.53", "2001:db8::35"}));
    EXPECT_EQ(column(4), (QStringList{"ESTABLISHED", "ESTABLISHED", "UDP", "UDP", "UDP"}));
    // Each unregistered program alerts once, whatever the protocol of its first connection.
    EXPECT_EQ(alerts.size(), 2);
    ASSERT_EQ(unregistered.count(), 2);
    QStringList protocols;
    for (const QVariantList& a : unregistered)
        protocols << a.at(3).toString() + QLatin1Char(' ') + a.at(4).toString() + QLatin1Char(' ') +
                         a.at(5).toString();
    EXPECT_TRUE(protocols.contains(QStringLiteral("udp 10.0.0.53 53")))
        << protocols.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(protocols.contains(QStringLiteral("tcp ::1 8080")))
        << protocols.join(QLatin1Char(',')).toStdString();
    // The log's seven fields, the remote host as shown.
    const QList<QByteArray> lines =
        dir.read(QStringLiteral("logs/application20041231.txt")).split('\n');
    ASSERT_EQ(lines.size(), 6);
    QList<QByteArrayList> fields;
    for (qsizetype i = 0; i < 5; ++i)
        fields << lines[i].chopped(1).split('\t');
    for (const QByteArrayList& f : fields)
        EXPECT_EQ(f.size(), 7);
    EXPECT_EQ(fields[0], (QByteArrayList{"2004/12/31 12:00:05", "curl", "40001", "::1", "8080",
                                         "ESTABLISHED", "/usr/bin/curl"}));
    EXPECT_EQ(fields[4],
              (QByteArrayList{"2004/12/31 12:00:05", "fetch \"x\"", "40004", "2001:db8::35", "443",
                              "UDP", "/opt/My Apps/fetch \"x\""}));
    // UDP rows are counted apart from the TCP states.
    EXPECT_EQ(monitor->stack().udpSockets(), 4u);
    EXPECT_EQ(monitor->stack().stateCounts()[Established], 2u);
}

TEST_F(Monitor, ConnectionsThatEndedUnlistedAreLoggedByTheirUser) {
    (*fake.tcpTable->table)[1].uid = 1234; // the listener: dumped, never listed
    monitor->setResolveHostchk(true);
    monitor->setChelog(true);
    tick(true);
    tick(); // listed: rows with cookies 1001 .. 1006
    ASSERT_EQ(model.rowCount(), 6);
    const QString file = QStringLiteral("logs/application20041231.txt");
    const qsizetype before = dir.read(file).split('\n').size();
    auto ended = [](const char* remote, unsigned remotePort, std::uint64_t cookie,
                    std::uint32_t uid, zw::platform::Protocol p = zw::platform::Protocol::Tcp) {
        auto r = tcpRow(Closed, "::1", 50000, remote, remotePort, 0, p);
        r.cookie = cookie;
        r.uid = uid;
        return r;
    };
    fake.tcpTable->ended.sockets = {
        ended("::ffff:10.0.0.7", 443, 1001, 0),                // listed: the poll sees it go
        ended("::1", 8080, 77, 1000),                          // a 1 ms connection to [::1]:8080
        ended("::", 0, 78, 1000, zw::platform::Protocol::Udp), // one-shot datagrams: folded
        ended("::", 0, 79, 1000, zw::platform::Protocol::Udp),
        ended("::", 0, 80, 1000, zw::platform::Protocol::Udp),
        // Announcements do not tell the user: a dump that saw the socket does.
        ended("::1", 9999, 1002, zw::platform::UnknownUid),
        ended("::1", 9998, 555, zw::platform::UnknownUid),
    };
    fake.tcpTable->ended.total = {2, 3};
    QSignalSpy endedSpy(monitor.get(), &ConnectionMonitor::endedConnections);
    alerts.clear();
    tick();
    ASSERT_EQ(endedSpy.count(), 1);
    const auto folded = endedSpy.at(0).at(0).value<QVector<EndedConnection>>();
    ASSERT_EQ(folded.size(), 4);
    EXPECT_EQ(folded[0].count, 1u);
    EXPECT_EQ(folded[1].count, 3u);
    EXPECT_EQ(endedProgramName(folded[0]), QStringLiteral("Unknown (uid 1000)"));
    EXPECT_EQ(endedProgramName(folded[2]), QStringLiteral("Unknown (uid 1234)"));
    EXPECT_EQ(endedProgramName(folded[3]), QStringLiteral("Unknown"));
    EXPECT_TRUE(alerts.isEmpty()); // no program known: nobody to alert about
    EXPECT_EQ(monitor->endedTotals(), (std::array<std::uint64_t, 2>{2, 3}));
    // Each socket in the log: the listed one's end as it was listed; an unlisted one first
    // seen at its end, then ended.
    const QList<QByteArray> lines = dir.read(file).split('\n');
    ASSERT_EQ(lines.size(), before + 1 + 2 * 6);
    EXPECT_EQ(lines[before - 1].chopped(1).split('\t'),
              (QByteArrayList{"2004/12/31 12:00:05", "curl", "40001", "10.0.0.7", "443", "終了",
                              "/usr/bin/curl"}));
    EXPECT_EQ(lines[before].chopped(1).split('\t'),
              (QByteArrayList{"2004/12/31 12:00:05", "Unknown (uid 1000)", "50000", "::1", "8080",
                              "CLOSED", ""}));
    EXPECT_EQ(lines[before + 1].chopped(1).split('\t'),
              (QByteArrayList{"2004/12/31 12:00:05", "Unknown (uid 1000)", "50000", "::1", "8080",
                              "終了", ""}));
    EXPECT_EQ(lines[before + 2].chopped(1).split('\t'),
              (QByteArrayList{"2004/12/31 12:00:05", "Unknown (uid 1000)", "50000", "::", "0",
                              "UDP", ""}));

    // A connection of a known program announced after it left the list: in a new run it
    // alerts; its end is in the log once.
    monitor->endRun();
    std::erase_if(*fake.tcpTable->table, [](const auto& r) { return r.inode == 1; }); // curl's
    tick();
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(alerts, QStringList{QStringLiteral("[アプリケーション]\r\nfetch \"x\"\r\n")});
    alerts.clear();
    fake.tcpTable->ended.sockets = {ended("::ffff:10.0.0.7", 25, 1099, 0)};
    tick();
    EXPECT_EQ(alerts, QStringList{QStringLiteral("[アプリケーション]\r\ncurl\r\n")});
    EXPECT_EQ(dir.read(file).count("\tcurl\t40006\t10.0.0.7\t25\t終了\t/usr/bin/curl\r\n"), 1);
}

TEST_F(Monitor, ABurstOfEndedConnectionsIsBounded) {
    tick(true);
    tick();
    for (std::uint64_t i = 0; i < 5000; ++i) {
        auto r = tcpRow(Closed, "127.0.0.1", 50000, "10.1.0.1", 1 + unsigned(i % 1000), 0);
        r.cookie = 100000 + i;
        fake.tcpTable->ended.sockets.push_back(r);
    }
    QSignalSpy endedSpy(monitor.get(), &ConnectionMonitor::endedConnections);
    tick();
    ASSERT_EQ(endedSpy.count(), 1);
    const auto folded = endedSpy.at(0).at(0).value<QVector<EndedConnection>>();
    EXPECT_EQ(std::size_t(folded.size()), ConnectionMonitor::MaxEndedPerTick);
}
