/*
 * Drives the share monitor against a real Samba server, with smbclient processes as the clients it
 * has to see, list or cut off. The fixture starts a server for each test and stops it afterwards.
 * The tests of the watch connect a client, wait until the server reports its session, then build a
 * rig and run a tick; results are read from the binding's rows, the watch and the log. That order
 * matters, since a tick can only show sessions the server already reports. The last two tests use
 * no rig: they call the print command and the message sender directly.
 */
#include "Commands.h"
#include "SmbdHarness.h"
#include "SmbdWatchRig.h"

#include "app/ShareMonitorBinding.h"
#include "platform/fake/FakePlatform.h"
#include "platform/linux/LinuxMessageSender.h"
#include "platform/linux/LinuxNameResolver.h"
#include "platform/linux/LinuxServerService.h"
#include "share_monitor/SharePrint.h"
#include "shell/AppInfo.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>

using namespace zw;
using platform::LinuxServerService;
using platform::ServiceStatus;
using test::processGone;
using test::SmbClient;
using test::SmbdHarness;

namespace {

// The watch resolves the names of its clients; no look-up of a test address may leave this
// machine, so the process moves to a network namespace of its own before anything runs.
const bool isolated = SmbdHarness::isolateThisProcess();

using Rig = test::SmbdWatchRig;

// GoogleTest makes a new fixture object for each test, so each has a harness of its own. Clients
// and rigs are locals of the test bodies and are destroyed before TearDown stops the server they
// talk to.
class SmbdTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A missing prerequisite skips the test and is asked about first; a failed isolation after
        // that is an error, because going on could send name look-ups out of this machine.
        if (const auto why = SmbdHarness::missingPrerequisite())
            GTEST_SKIP() << why->toStdString();
        ASSERT_TRUE(isolated) << "the test could not isolate its own network";
        QString error;
        ASSERT_TRUE(harness.start(&error)) << error.toStdString();
    }
    // Runs even when SetUp skipped or failed, so stop() is also called on a harness that never
    // started.
    void TearDown() override { harness.stop(); }

    // The tests compare sessions with the literal names "daemon" and "bin", so the order of the
    // harness's users must stay in step with these two indexes.
    const SmbdHarness::User& daemon() const { return harness.users()[0]; }
    const SmbdHarness::User& bin() const { return harness.users()[1]; }

    SmbdHarness harness;
};

} // namespace

TEST_F(SmbdTest, AClientAppearsAsASessionWithItsUser) {
    SmbClient client(harness, harness.serverNamespace(), QStringLiteral("127.0.0.1"),
                     SmbdHarness::Port, daemon());
    ASSERT_TRUE(harness.waitForSession(QStringLiteral("127.0.0.1"), QStringLiteral("daemon")))
        << client.output().toStdString() << harness.diagnostics().toStdString();
    Rig rig(harness);
    ASSERT_TRUE(rig.tick());
    EXPECT_EQ(rig.binding->sessionList().rows(),
              (std::vector<share_monitor::ComputerUser>{
                  {QStringLiteral("127.0.0.1"), QStringLiteral("daemon")}}));
    EXPECT_EQ(rig.watch->label1(1), QStringLiteral("接続数 : 1"));
    EXPECT_EQ(rig.watch->trayTip(), QStringLiteral("[127.0.0.1]"));
    EXPECT_EQ(rig.watch->icon(), shell::TrayIcon::Sessions);
    const QStringList pc = rig.linesContaining(QStringLiteral("  PC : 127.0.0.1("));
    ASSERT_EQ(pc.size(), 1) << rig.log.lines().join(QLatin1Char('\n')).toStdString();
    // The loopback address has a name in the hosts file; SMB3 clients send no system name.
    EXPECT_TRUE(pc[0].contains(QStringLiteral("(localhost")));
    EXPECT_TRUE(pc[0].contains(QStringLiteral("/127.0.0.1) USER : daemon OS : SMB3_11 送信 : ")));
}

TEST_F(SmbdTest, AFileHeldOpenIsListedWithItsUser) {
    SmbClient client(harness, harness.serverNamespace(), QStringLiteral("127.0.0.1"),
                     SmbdHarness::Port, bin());
    ASSERT_TRUE(harness.waitForSession(QStringLiteral("127.0.0.1"), QStringLiteral("bin")));
    // The file is put straight into the shared directory, so the client only has to open it. The
    // space in its name checks that the path is logged whole.
    QFile file(QDir(harness.sharePath()).filePath(QStringLiteral("report 2024.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("quarterly\n");
    file.close();
    client.command(QStringLiteral("open \"report 2024.txt\""));
    // smbclient prints "fnum" once the server has granted the open; a tick before that could find
    // no open file.
    ASSERT_TRUE(client.waitForOutput(QStringLiteral("fnum"), 10000))
        << client.output().toStdString();
    Rig rig(harness);
    ASSERT_TRUE(rig.tick());
    const QString expected = QStringLiteral("  使用中のﾌｧｲﾙ : ") + harness.sharePath() +
                             QStringLiteral("/report 2024.txt USER : bin");
    EXPECT_EQ(rig.linesContaining(expected).size(), 1)
        << rig.log.lines().join(QLatin1Char('\n')).toStdString();
    // Every tick lists it again.
    ASSERT_TRUE(rig.tick());
    // The log keeps the first tick's line, so one more listing makes two.
    EXPECT_EQ(rig.linesContaining(expected).size(), 2);
}

TEST_F(SmbdTest, ADeniedClientIsCutWithinATick) {
    SmbClient client(harness, daemon());
    const QString address = QLatin1String(SmbdHarness::ClientAddress);
    ASSERT_TRUE(harness.waitForSession(address, QStringLiteral("daemon")))
        << client.output().toStdString();
    Rig rig(harness);
    // The list is filled before the first tick, so the very first pass already judges the session
    // by it.
    rig.store.DenyList[0] = QStringLiteral("OK");
    rig.store.DenyList[1] = address;

    QElapsedTimer clock;
    clock.start();
    QSignalSpy applied(&rig.binding->monitor(), &share_monitor::ShareMonitor::tickApplied);
    // Qt's emit expands to nothing, so this is rig.watch->monitoringTick(). The spy exists
    // beforehand, and its wait() counts only a signal that arrives while it runs the event loop.
    rig.emit watch->monitoringTick();
    ASSERT_TRUE(applied.wait(15000));
    const qint64 appliedAt = clock.elapsed();
    // The process id has to be taken while the session is still listed; after the cut there would
    // be none to look up.
    const auto pids = rig.server->serverPids(address, QStringLiteral("daemon"));
    ASSERT_EQ(pids.size(), 1u);
    EXPECT_EQ(rig.linesContaining(QStringLiteral("  アクセス拒否違反の為､") + address +
                                  QStringLiteral("に対して切断処理を実行しました｡"))
                  .size(),
              1);
    // Timer2 fires 10 ms after the pass; the serving smbd ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return processGone(pids[0]); }, 5000));
    // Both times come from one clock, started before the tick: applied at 400 ms and gone at 430
    // ms gives a cut of 30 ms, within the limit of 100. The time spent gathering is recorded but
    // not limited.
    const qint64 cutAt = clock.elapsed();
    RecordProperty("gather_ms", int(appliedAt));
    RecordProperty("cut_after_apply_ms", int(cutAt - appliedAt));
    EXPECT_LT(cutAt - appliedAt, 100) << "gather " << appliedAt << " ms, cut " << cutAt << " ms";

    // The client sees its connection end.
    client.command(QStringLiteral("ls"));
    EXPECT_TRUE(client.waitForOutput(QStringLiteral("NT_STATUS_CONNECTION_DISCONNECTED"), 10000))
        << client.output().toStdString();
    // A second pass must find the session gone and leave no disconnection armed.
    ASSERT_TRUE(rig.tick());
    EXPECT_TRUE(rig.binding->sessionList().rows().empty());
    EXPECT_FALSE(rig.watch->disconnectArmed());
}

TEST_F(SmbdTest, AClientInAnotherNamespaceShowsItsAddress) {
    SmbClient client(harness, bin());
    SmbClient local(harness, harness.serverNamespace(), QStringLiteral("127.0.0.1"),
                    SmbdHarness::Port, daemon());
    const QString address = QLatin1String(SmbdHarness::ClientAddress);
    ASSERT_TRUE(harness.waitForSession(address, QStringLiteral("bin")));
    ASSERT_TRUE(harness.waitForSession(QStringLiteral("127.0.0.1"), QStringLiteral("daemon")));
    Rig rig(harness);
    rig.store.AllowList[0] = QStringLiteral("OK");
    rig.store.AllowList[1] = address;
    ASSERT_TRUE(rig.tick());
    const auto rows = rig.binding->sessionList().rows();
    ASSERT_EQ(rows.size(), 2u);
    // Searched for rather than compared as a whole list, so the order of the two sessions does not
    // matter.
    EXPECT_NE(std::find(rows.begin(), rows.end(),
                        share_monitor::ComputerUser{address, QStringLiteral("bin")}),
              rows.end());
    // This address has no name anywhere reachable: the host text is the address itself.
    EXPECT_EQ(
        rig.linesContaining(QStringLiteral("  PC : %1(%1/%1) USER : bin OS : SMB3_11").arg(address))
            .size(),
        1);
    // The allow list names the client's address: only the loopback client is queued.
    EXPECT_EQ(rig.binding->disconnectQueue().rows(),
              (std::vector<share_monitor::ComputerUser>{
                  {QStringLiteral("127.0.0.1"), QStringLiteral("daemon")}}));
    const auto pids = rig.server->serverPids(QStringLiteral("127.0.0.1"), QStringLiteral("daemon"));
    ASSERT_EQ(pids.size(), 1u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return processGone(pids[0]); }, 5000));
    local.command(QStringLiteral("ls"));
    EXPECT_TRUE(local.waitForOutput(QStringLiteral("NT_STATUS_CONNECTION_DISCONNECTED"), 10000));
    // The allowed client must still be served: "blocks available" ends a successful listing in
    // smbclient.
    client.command(QStringLiteral("ls"));
    EXPECT_TRUE(client.waitForOutput(QStringLiteral("blocks available"), 10000))
        << client.output().toStdString();
}

TEST_F(SmbdTest, AnOldClientShowsItsNetBiosNameComparedExactly) {
    SmbClient client(
        harness, harness.clientNamespace(), QLatin1String(SmbdHarness::ServerAddress), 139,
        daemon(), {QStringLiteral("--max-protocol=NT1"), QStringLiteral("--netbiosname=WINXP01")});
    // Samba keeps the name a client gives over port 139, in lower case.
    ASSERT_TRUE(harness.waitForSession(QStringLiteral("winxp01"), QStringLiteral("daemon")))
        << client.output().toStdString();
    Rig rig(harness);
    rig.store.DenyList[0] = QStringLiteral("OK");
    rig.store.DenyList[1] = QStringLiteral("WINXP01");
    ASSERT_TRUE(rig.tick());
    // "WINXP01" does not match the stored "winxp01", so nothing is queued. The log line checked
    // next shows that the session was seen, so the empty queue is not due to a missing client.
    EXPECT_TRUE(rig.binding->disconnectQueue().rows().empty());
    EXPECT_EQ(rig.linesContaining(QStringLiteral(" USER : daemon OS : NT1 ")).size(), 1);
    // Only the case of the entry changes; the same connected client is now queued.
    rig.store.DenyList[1] = QStringLiteral("winxp01");
    ASSERT_TRUE(rig.tick());
    EXPECT_EQ(rig.binding->disconnectQueue().rows().size(), 1u);
}

TEST_F(SmbdTest, PrintCommandsReadTheServerNamedByTheUserStore) {
    SmbClient client(harness, harness.serverNamespace(), QStringLiteral("127.0.0.1"),
                     SmbdHarness::Port, daemon());
    ASSERT_TRUE(harness.waitForSession(QStringLiteral("127.0.0.1"), QStringLiteral("daemon")));
    test::TempDir dir;
    // The server's configuration path goes through a settings file, so the test covers
    // optionsFromStore() as well as the printing.
    dir.write(QStringLiteral("user.conf"),
              "[samba]\nConfig=" + harness.configFile().toUtf8() + "\n");
    const QSettings store(dir.file(QStringLiteral("user.conf")), QSettings::IniFormat);
    LinuxServerService server(LinuxServerService::optionsFromStore(store));
    const platform::LinuxNameResolver resolver;
    QString out, err;
    QTextStream o(&out), e(&err);
    EXPECT_EQ(share_monitor::printShareStatus(QStringLiteral("sessions"), server, &resolver, o, e),
              0)
        << err.toStdString();
    EXPECT_TRUE(out.startsWith(QStringLiteral("127.0.0.1\tlocalhost")));
    EXPECT_TRUE(out.endsWith(QStringLiteral("\t127.0.0.1\tdaemon\tSMB3_11\n")))
        << out.toStdString();
    // The stream writes straight into this string, so clearing it leaves only the second command's
    // output to check. No client has opened a file, so success with empty output is expected.
    out.clear();
    EXPECT_EQ(share_monitor::printShareStatus(QStringLiteral("files"), server, &resolver, o, e), 0);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(SmbdTest, ADirectedMessageReachesTheServer) {
    // The message leaves from the client namespace; the program itself runs smbclient directly.
    test::TempDir dir;
    dir.write(QStringLiteral("smbclient"), "#!/bin/sh\nexec ip netns exec '" +
                                               harness.clientNamespace().toUtf8() +
                                               "' smbclient --configfile='" +
                                               harness.clientConfigFile().toUtf8() + "' \"$@\"\n");
    QFile::setPermissions(dir.file(QStringLiteral("smbclient")),
                          QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
    platform::LinuxMessageSender::Options o;
    o.smbclient = dir.file(QStringLiteral("smbclient"));
    platform::LinuxMessageSender server(o);
    EXPECT_EQ(server.sendMessage(QLatin1String(SmbdHarness::ServerAddress),
                                 QStringLiteral("tester"), QStringLiteral("backup at 22:00")),
              platform::MessageResult::Sent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(harness.messageFile()); }, 10000));
    QFile f(harness.messageFile());
    // The file can exist before its text has been written, so its size is waited for separately.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.size() > 0; }, 5000));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("backup at 22:00"));
    // An unknown name takes the same route through the wrapper and must be told apart from other
    // failures.
    EXPECT_EQ(server.sendMessage(QStringLiteral("NOSUCHHOST"), QStringLiteral("tester"),
                                 QStringLiteral("x")),
              platform::MessageResult::RecipientNotFound);
}
