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
using zw::platform::TcpState::Established;
using zw::platform::TcpState::Listening;
using zw::platform::TcpState::TimeWait;
using zw::test::tcpRow;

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
    gate.release(2);
    ASSERT_TRUE(zw::test::waitUntil(
        [&] { return model.index(1, 2).data().toString() == QStringLiteral("host-10.0.0.7"); }));
    EXPECT_EQ(model.index(0, 2).data().toString(), QStringLiteral("host-10.0.0.7"));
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

TEST_F(Monitor, UnregisteredProgramsAlertOncePerConnection) {
    dir.write(QStringLiteral("app.ini"), "fetch \"x\",Ok\r\n");
    monitor->stack().LoadTcpTable();
    QSignalSpy unregistered(monitor.get(), &ConnectionMonitor::unregisteredProgram);
    rebuild();
    const QString alert = QStringLiteral("[アプリケーション]\r\ncurl\r\n");
    EXPECT_EQ(alerts, (QStringList{alert, alert}));
    // The same alerts as typed records, with the program's path.
    ASSERT_EQ(unregistered.count(), 2);
    EXPECT_EQ(unregistered.at(0),
              (QVariantList{QStringLiteral("curl"), QStringLiteral("/usr/bin/curl"), alert}));
    unregistered.clear();
    alerts.clear();
    appWatch = false;
    rebuild();
    EXPECT_TRUE(alerts.isEmpty());
    appWatch = true;
    monitor->AppList().WriteCache2(QStringLiteral("curl"));
    rebuild();
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(unregistered.count(), 0);
}

TEST_F(Monitor, ApplicationLogTakesASnapshotPerRebuild) {
    monitor->setChelog(true);
    monitor->stack().LoadTcpTable();
    rebuild();
    const QString file = QStringLiteral("logs/application20041231.txt");
    QList<QByteArray> lines = dir.read(file).split('\n');
    ASSERT_EQ(lines.size(), 7); // six lines and the end after the last
    EXPECT_EQ(lines[0], QByteArray("2004/12/31 12:00:05\tcurl\t40001\thost-10.0.0.7\t443\t"
                                   "ESTABLISHED\t/usr/bin/curl\r"));
    EXPECT_EQ(lines[5], QByteArray("2004/12/31 12:00:05\tUnknown\t40005\thost-10.0.0.9\t80\t"
                                   "TIME_WAIT\t\r"));
    // A click on ResolveHostchk rebuilds and writes one more snapshot, now with addresses.
    QSignalSpy finished(monitor.get(), &ConnectionMonitor::refreshFinished);
    monitor->ResolveHostchkClicked(true);
    ASSERT_TRUE(finished.wait(5000));
    lines = dir.read(file).split('\n');
    ASSERT_EQ(lines.size(), 13);
    EXPECT_TRUE(lines[6].contains("\t10.0.0.7\t443\t"));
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
