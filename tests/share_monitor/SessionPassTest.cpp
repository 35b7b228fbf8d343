/*
 * Checks one monitoring pass over the server's sessions, from snapshot to log, lists, tray, icon,
 * timer and alerts. The fixture's run() clears the recorded calls, resolves the computers of a
 * made-up snapshot and hands both to CheckSessions, while a RecordingHost keeps the results. The
 * pass object lives for a whole test, so its memory of earlier ticks (last count, shown icon,
 * reported failure) is part of what is tested. RaiseAlerts works on what CheckSessions left behind
 * and therefore comes after it.
 */
#include "RecordingHost.h"

#include "alert/AlertLine.h"
#include "platform/fake/FakeNameResolver.h"
#include "share_monitor/SessionPass.h"
#include "share_monitor/TickGather.h"

#include <gtest/gtest.h>

using namespace zw;
using namespace zw::share_monitor;
using platform::ServerSession;
using platform::ServiceStatus;
using test::listOf;

namespace {

// The tray tip of a pass that found no sessions.
const QString Idle = QStringLiteral("Zelk_PC監視2  －監視中－");

// Leaves the peer address empty, so the pass has just the computer text to go by. Cases that need
// an address use nameless() or set peerAddress themselves.
ServerSession session(const char* computer, const char* user, const char* type = "SMB3_11") {
    return {QString::fromUtf8(computer), QString::fromUtf8(user), QString::fromUtf8(type)};
}

// A client the server gives no name (Samba over port 139 for a name it cannot take).
ServerSession nameless(const char* user, const char* address) {
    return {QString(), QString::fromUtf8(user), QStringLiteral("SMB3_11"),
            QString::fromUtf8(address)};
}

QString pcLine(const QString& computer, const QString& host, const QString& address,
               const QString& user, const QString& os = QStringLiteral("SMB3_11")) {
    // Both figures read 0 bytes because the fixture sets them to 0. The five texts go into one
    // arg() call, which replaces the markers together, so a "%2" inside a name would not be taken
    // for a marker.
    return QStringLiteral("  PC : %1(%2/%3) USER : %4 OS : %5 送信 : 0 bytes 受信 : 0 bytes")
        .arg(computer, host, address, user, os);
}

QString denyLine(const QString& c) {
    return QStringLiteral("  アクセス拒否違反の為､") + c +
           QStringLiteral("に対して切断処理を実行しました｡");
}
QString allowLine(const QString& c) {
    return QStringLiteral("  アクセス許可違反の為､") + c +
           QStringLiteral("に対して切断処理を実行しました｡");
}

class SessionPassTest : public ::testing::Test {
protected:
    SessionPassTest() {
        resolver.addForward(QStringLiteral("PC01"), {192, 168, 1, 21});
        resolver.addReverse({192, 168, 1, 21}, QStringLiteral("pc01.lan"));
        resolver.addReverse({192, 168, 1, 5}, QStringLiteral("pc5.lan"));
        // An unset figure is not the same as 0. With both set to 0 the PC lines have a known
        // ending, and no traffic line is due.
        host.received = host.sent = 0;
    }
    void run(std::vector<ServerSession> sessions, ServiceStatus status = ServiceStatus::Ok) {
        host.clearRecords();
        const platform::ServerSnapshot snap{status, {}, std::move(sessions), {}};
        // Names are looked up before the pass and handed in as a finished table; CheckSessions
        // gets no resolver. namedComputers picks which computers of the snapshot are asked for.
        ResolvedNames names;
        for (const QString& c : SessionPass::namedComputers(snap))
            names.insert(c, resolveComputer(c, &resolver));
        pass.CheckSessions(&snap, names);
    }

    platform::FakeNameResolver resolver;
    test::RecordingHost host;
    // Declared after host, whose reference it takes on construction.
    SessionPass pass{host};
};

// One pass: the sessions and lists that go in, then the log, session rows, disconnect queue, tray
// tip and connection count that must come out.
struct PassCase {
    const char* name;
    std::vector<ServerSession> sessions;
    settings::ComputerList deny;
    settings::ComputerList allow;
    QStringList log;
    std::vector<ComputerUser> rows;
    std::vector<ComputerUser> queue;
    QString tip;
    int count;
};

} // namespace

TEST_F(SessionPassTest, CasesOfOnePass) {
    const QString pc01 = QStringLiteral("PC01"), pc02 = QStringLiteral("PC02"),
                  low = QStringLiteral("pc01");
    const QString alice = QStringLiteral("alice"), bob = QStringLiteral("bob");
    const auto off = listOf(false, {});
    // The cases share one pass and one host, so each also proves that rows, queue and tip of the
    // case before are replaced. "nobody" comes last, after a pass with sessions, and must bring
    // back the idle tip and icon. The count is of sessions and not of computers: two users on PC01
    // give 2 and the tip "[PC01][PC01]". A violation queues the computer with its user and does
    // not take the row out of the session list.
    const PassCase cases[] = {
        {"one client, resolved both ways",
         {session("192.168.1.5", "alice")},
         off,
         off,
         {pcLine(QStringLiteral("192.168.1.5"), QStringLiteral("pc5.lan"),
                 QStringLiteral("192.168.1.5"), alice)},
         {{QStringLiteral("192.168.1.5"), alice}},
         {},
         QStringLiteral("[192.168.1.5]"),
         1},
        {"two users of one computer",
         {session("PC01", "alice"), session("PC01", "bob")},
         off,
         off,
         {pcLine(pc01, QStringLiteral("pc01.lan"), QStringLiteral("192.168.1.21"), alice),
          pcLine(pc01, QStringLiteral("pc01.lan"), QStringLiteral("192.168.1.21"), bob)},
         {{pc01, alice}, {pc01, bob}},
         {},
         QStringLiteral("[PC01][PC01]"),
         2},
        {"a session without user is invisible",
         {session("PC02", ""), session("PC01", "alice")},
         listOf(true, {pc02}),
         off,
         {pcLine(pc01, QStringLiteral("pc01.lan"), QStringLiteral("192.168.1.21"), alice)},
         {{pc01, alice}},
         {},
         QStringLiteral("[PC01]"),
         1},
        {"deny PC01 cuts PC01, not pc01",
         {session("PC01", "alice"), session("pc01", "bob")},
         listOf(true, {pc01}),
         off,
         {pcLine(pc01, QStringLiteral("pc01.lan"), QStringLiteral("192.168.1.21"), alice),
          denyLine(pc01), pcLine(low, low, low, bob)},
         {{pc01, alice}, {low, bob}},
         {{pc01, alice}},
         QStringLiteral("[PC01][pc01]"),
         2},
        {"a deny list that is off cuts nobody",
         {session("PC01", "alice")},
         listOf(false, {pc01}),
         off,
         {pcLine(pc01, QStringLiteral("pc01.lan"), QStringLiteral("192.168.1.21"), alice)},
         {{pc01, alice}},
         {},
         QStringLiteral("[PC01]"),
         1},
        {"an allow list with twenty empty slots cuts everyone",
         {session("PC01", "alice"), session("PC02", "bob")},
         off,
         listOf(true, {}),
         {pcLine(pc01, QStringLiteral("pc01.lan"), QStringLiteral("192.168.1.21"), alice),
          allowLine(pc01), pcLine(pc02, pc02, pc02, bob), allowLine(pc02)},
         {{pc01, alice}, {pc02, bob}},
         {{pc01, alice}, {pc02, bob}},
         QStringLiteral("[PC01][PC02]"),
         2},
        {"an allowed computer stays",
         {session("PC02", "bob")},
         off,
         listOf(true, {pc01, pc02}),
         {pcLine(pc02, pc02, pc02, bob)},
         {{pc02, bob}},
         {},
         QStringLiteral("[PC02]"),
         1},
        {"in the deny list and missing from the allow list: queued twice",
         {session("PC01", "alice")},
         listOf(true, {QString(), pc01}),
         listOf(true, {pc02}),
         {pcLine(pc01, QStringLiteral("pc01.lan"), QStringLiteral("192.168.1.21"), alice),
          denyLine(pc01), allowLine(pc01)},
         {{pc01, alice}},
         {{pc01, alice}, {pc01, alice}},
         QStringLiteral("[PC01]"),
         1},
        {"nameless clients are known by address; empty slots match none of them",
         {nameless("alice", "10.0.0.7"), nameless("bob", "10.0.0.8"), session("PC01", "alice")},
         listOf(true, {QString(), QStringLiteral("10.0.0.8"), QString()}),
         off,
         {pcLine(QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.7"),
                 alice),
          pcLine(QStringLiteral("10.0.0.8"), QStringLiteral("10.0.0.8"), QStringLiteral("10.0.0.8"),
                 bob),
          denyLine(QStringLiteral("10.0.0.8")),
          pcLine(pc01, QStringLiteral("pc01.lan"), QStringLiteral("192.168.1.21"), alice)},
         {{QStringLiteral("10.0.0.7"), alice}, {QStringLiteral("10.0.0.8"), bob}, {pc01, alice}},
         {{QStringLiteral("10.0.0.8"), bob}},
         QStringLiteral("[10.0.0.7][10.0.0.8][PC01]"),
         3},
        {"a nameless client first in an allow list pass shields nobody behind it",
         {nameless("alice", "10.0.0.7"), session("PC02", "bob")},
         off,
         listOf(true, {QString(), pc01}),
         {pcLine(QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.7"), QStringLiteral("10.0.0.7"),
                 alice),
          allowLine(QStringLiteral("10.0.0.7")), pcLine(pc02, pc02, pc02, bob), allowLine(pc02)},
         {{QStringLiteral("10.0.0.7"), alice}, {pc02, bob}},
         {{QStringLiteral("10.0.0.7"), alice}, {pc02, bob}},
         QStringLiteral("[10.0.0.7][PC02]"),
         2},
        {"nobody", {}, off, off, {}, {}, {}, Idle, 0},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.deny = c.deny;
        host.allow = c.allow;
        run(c.sessions);
        EXPECT_EQ(host.log, c.log);
        EXPECT_EQ(host.sessions.rows(), c.rows);
        EXPECT_EQ(host.queue.rows(), c.queue);
        EXPECT_EQ(host.trayTip, c.tip);
        EXPECT_EQ(host.label1[1], QStringLiteral("接続数 : %1").arg(c.count));
        EXPECT_EQ(host.label1[0], QStringLiteral("ｻｰﾊﾞ : SERVER1"));
        EXPECT_EQ(host.icon, c.count ? SessionIcon::Sessions : SessionIcon::Idle);
        // Disarmed first, armed once per violation.
        std::vector<int> timer{0};
        // A computer that breaks both lists is queued twice and arms the timer twice, so its
        // expected sequence is 0, 10, 10.
        for (size_t i = 0; i < c.queue.size(); ++i)
            timer.push_back(10);
        EXPECT_EQ(host.timer2, timer);
        EXPECT_EQ(host.trayUpdates, 1);
    }
}

TEST_F(SessionPassTest, BeepOncePerNamedSessionEveryTick) {
    host.set.BeepOnIntrusion = 1;
    for (int tick = 0; tick < 3; ++tick) {
        run({session("PC01", "alice"), session("PC02", ""), session("PC03", "bob")});
        // PC02 has no user, so two of the three sessions beep and are logged. The count is the
        // same on each tick: the beep does not wait for a new session.
        EXPECT_EQ(host.beeps, 2);
        EXPECT_EQ(host.log.size(), 2);
    }
    host.set.BeepOnIntrusion = 0;
    run({session("PC01", "alice")});
    EXPECT_EQ(host.beeps, 0);
}

TEST_F(SessionPassTest, TrafficLineOnlyInTicksWithoutRecords) {
    struct Case {
        const char* name;
        int packet;
        const char* received;
        const char* sent;
        std::vector<ServerSession> sessions;
        ServiceStatus status;
        QStringList log;
    };
    // The line needs the setting on, a received figure above 0, a successful enumeration and no
    // session record. A session without user has no PC line of its own but is still a record, and
    // suppresses the traffic line. The first case has 2048 bytes sent and stays silent, so the
    // received figure decides.
    const Case cases[] = {
        {"received 0", 1, "0", "2048", {}, ServiceStatus::Ok, {}},
        {"received figure",
         1,
         "1536",
         "2048",
         {},
         ServiceStatus::Ok,
         {QStringLiteral("  送信 : 2 KB  受信 : 1.5 KB")}},
        {"packet off", 0, "1536", "2048", {}, ServiceStatus::Ok, {}},
        {"an unnamed session is a record",
         1,
         "1536",
         "2048",
         {session("PC01", "")},
         ServiceStatus::Ok,
         {}},
        {"failed enumeration: no traffic line, the failure instead",
         1,
         "1536",
         "2048",
         {},
         ServiceStatus::NotAllowed,
         {QStringLiteral("  接続の一覧を読めません : not allowed: Samba lists sessions only for "
                         "root")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.set.TrafficWatch = std::uint8_t(c.packet);
        host.received = QByteArray(c.received).toDouble();
        host.sent = QByteArray(c.sent).toDouble();
        run(c.sessions, c.status);
        EXPECT_EQ(host.log, c.log);
    }
    // The figures of the tick go into the PC line too.
    host.received = 1536;
    host.sent = 532;
    run({session("PC02", "bob")});
    // The failure of the last case leaves nothing behind: this pass logs its PC line alone. Sent
    // comes first in the text, so 532 stands before 1.5 KB.
    ASSERT_EQ(host.log.size(), 1);
    EXPECT_TRUE(host.log[0].endsWith(QStringLiteral(" 送信 : 532 bytes 受信 : 1.5 KB")));
}

TEST_F(SessionPassTest, AFailedEnumerationSaysNobodyIsKnownNotThatNobodyIsThere) {
    run({session("PC01", "alice")});
    host.log.clear();
    // The snapshot still contains PC01, but under a failed status its sessions are not used: the
    // list is emptied and the label says unknown, not 0.
    run({session("PC01", "alice")}, ServiceStatus::TimedOut);
    EXPECT_TRUE(host.sessions.rows().empty());
    EXPECT_EQ(host.label1[1], QStringLiteral("接続数 : 不明"));
    EXPECT_EQ(host.trayTip, QStringLiteral("接続の一覧を読めません"));
    EXPECT_EQ(host.icon, SessionIcon::Idle);
    // The earlier pass showed the Sessions icon, so going back to Idle is a change and is shown
    // once.
    EXPECT_EQ(host.iconsShown, std::vector{SessionIcon::Idle});
    // Said in the log once, with the reason, not on every failing tick.
    ASSERT_EQ(host.log.size(), 1);
    EXPECT_TRUE(
        host.log[0].startsWith(QStringLiteral("  接続の一覧を読めません : the Samba status")))
        << host.log[0].toStdString();
    run({session("PC01", "alice")}, ServiceStatus::TimedOut);
    EXPECT_EQ(host.log.size(), 0);
    // A successful pass without sessions replaces "unknown" by a true 0 and brings the idle tip
    // back.
    run({}, ServiceStatus::Ok);
    EXPECT_EQ(host.label1[1], QStringLiteral("接続数 : 0"));
    EXPECT_EQ(host.trayTip, Idle);
}

TEST_F(SessionPassTest, WithoutServerFeaturesOnlyTheTrayIsRefreshed) {
    host.label1[1] = QStringLiteral("old");
    // A row left over from earlier, to show that the queue is emptied and the timer disarmed even
    // when there is no snapshot. Without that, a pending disconnection would stay queued.
    host.queue.append({QStringLiteral("X"), QStringLiteral("y")});
    pass.CheckSessions(nullptr, {});
    EXPECT_TRUE(host.queue.rows().empty());
    EXPECT_EQ(host.trayTip, QString());
    EXPECT_EQ(host.label1[1], QStringLiteral("old"));
    EXPECT_EQ(host.timer2, std::vector<int>{0});
    EXPECT_EQ(host.trayUpdates, 1);
}

TEST_F(SessionPassTest, IconChangesOnlyWhenItsStateDoes) {
    run({session("PC01", "alice")});
    EXPECT_EQ(host.iconsShown, std::vector{SessionIcon::Sessions});
    run({session("PC01", "alice")});
    // Still one session, so the state is the same and the icon is not shown again. The tray itself
    // is refreshed on each pass, as the last line of this test checks.
    EXPECT_TRUE(host.iconsShown.empty());
    run({});
    EXPECT_EQ(host.iconsShown, std::vector{SessionIcon::Idle});
    run({});
    EXPECT_TRUE(host.iconsShown.empty());
    EXPECT_EQ(host.trayUpdates, 1);
}

TEST_F(SessionPassTest, SessionsPastTheHundredthAreStillChecked) {
    std::vector<ServerSession> many;
    for (int i = 0; i < 130; ++i)
        many.push_back({QStringLiteral("10.0.0.%1").arg(i), QStringLiteral("u%1").arg(i),
                        QStringLiteral("SMB3_11")});
    host.deny = listOf(true, {QStringLiteral("10.0.0.120")});
    run(many);
    EXPECT_EQ(host.sessions.rows().size(), 130u);
    EXPECT_EQ(host.label1[1], QStringLiteral("接続数 : 130"));
    EXPECT_EQ(host.queue.rows(),
              (std::vector<ComputerUser>{{QStringLiteral("10.0.0.120"), QStringLiteral("u120")}}));
    // Index 99 is the hundredth name, and SessionNames keeps the order of the snapshot.
    EXPECT_EQ(pass.SessionNames[99], QStringLiteral("10.0.0.99"));
}

TEST_F(SessionPassTest, HostileNamesAreLoggedSafelyAndComparedExactly) {
    // Shell characters, quotes, a bell, a line end and 1000 further letters in one name. The user
    // name carries a line end followed by text that imitates the log's own layout.
    const QString nasty =
        QStringLiteral("pc;$(rm -rf ~)`x`\"q'\u0007\r\n[") + QString(1000, QLatin1Char('W'));
    const QString user = QStringLiteral("eve\nUSER : root");
    host.deny = listOf(true, {nasty});
    run({{nasty, user, QStringLiteral("NT1\t")}});
    // Lists and the queue keep the exact text; the log shows control characters as escapes.
    EXPECT_EQ(host.sessions.rows(), (std::vector<ComputerUser>{{nasty, user}}));
    EXPECT_EQ(host.queue.rows(), (std::vector<ComputerUser>{{nasty, user}}));
    // The PC line and the deny line: escaping must hold in both, and the deny entry matches
    // although the name contains control characters.
    ASSERT_EQ(host.log.size(), 2);
    for (const QString& line : host.log) {
        EXPECT_FALSE(line.contains(QLatin1Char('\n')));
        EXPECT_FALSE(line.contains(QLatin1Char('\r')));
        EXPECT_FALSE(line.contains(QChar(7)));
    }
    EXPECT_TRUE(host.log[0].contains(QStringLiteral("pc;$(rm -rf ~)`x`\"q'\\x07\\x0D\\x0A[WWW")));
    EXPECT_TRUE(host.log[0].contains(QStringLiteral(" USER : eve\\x0AUSER : root OS : NT1\\x09 ")));
    // One character off is another computer.
    run({{nasty.left(nasty.size() - 1), user, QStringLiteral("NT1")}});
    EXPECT_TRUE(host.queue.rows().empty());
}

TEST_F(SessionPassTest, AlertsWhenTheCountChangesAnnouncingEveryRow) {
    host.set.AlertPopup = 1;
    // Alerts are raised from the rows and the count of the pass just run, so RaiseAlerts has to
    // follow run(). run() also clears the alerts of the tick before.
    auto tick = [&](std::vector<ServerSession> s) {
        run(std::move(s));
        pass.RaiseAlerts();
    };
    const QString first = SessionPass::alertText(QStringLiteral("PC01"), QStringLiteral("alice"));
    EXPECT_EQ(first, QStringLiteral("[マシン名]\r\nPC01\r\n[ユーザ名]\r\nalice\r\n"));

    tick({session("PC01", "alice")});
    EXPECT_EQ(host.alerts, QStringList{first});
    // The count is 1 as before, so there is no alert. Only the number is compared here.
    tick({session("PC01", "alice")});
    EXPECT_TRUE(host.alerts.isEmpty());
    // 1 → 2: both rows, the client that was already there first.
    tick({session("PC01", "alice"), session("PC02", "bob")});
    EXPECT_EQ(host.alerts, (QStringList{first, SessionPass::alertText(QStringLiteral("PC02"),
                                                                      QStringLiteral("bob"))}));
    EXPECT_EQ(pass.LastSessionCount, 2);
    // Down to 0: the count follows, nothing is raised.
    tick({});
    EXPECT_TRUE(host.alerts.isEmpty());
    EXPECT_EQ(pass.LastSessionCount, 0);
}

TEST_F(SessionPassTest, AlertsOffLeaveTheCountStale) {
    host.set.AlertPopup = 1;
    run({session("PC01", "alice")});
    pass.RaiseAlerts();
    EXPECT_EQ(pass.LastSessionCount, 1);

    host.set.AlertPopup = 0;
    run({session("PC01", "alice"), session("PC02", "bob")});
    pass.RaiseAlerts();
    EXPECT_TRUE(host.alerts.isEmpty());
    // With alerts off RaiseAlerts returns without storing the new count: two sessions are there,
    // but the remembered count stays 1.
    EXPECT_EQ(pass.LastSessionCount, 1);
    run({session("PC01", "alice")});
    pass.RaiseAlerts();

    // Switched on again, with the count still 1: nothing until it differs from the stale value.
    host.set.AlertPopup = 1;
    pass.RaiseAlerts();
    EXPECT_TRUE(host.alerts.isEmpty());
    run({session("PC01", "alice"), session("PC02", "bob"), session("PC03", "carol")});
    pass.RaiseAlerts();
    // The count went from the remembered 1 to 3, and the alert covers all three rows, including
    // alice, who was announced before.
    EXPECT_EQ(host.alerts.size(), 3);
    EXPECT_EQ(pass.LastSessionCount, 3);
}

TEST(SessionPassText, AlertAsOneLine) {
    // The line ends of the alert's own layout become spaces, while the one inside the user name
    // shows as \x0A, so the two cannot be confused.
    EXPECT_EQ(
        alert::alertAsLine(SessionPass::alertText(QStringLiteral("PC01"), QStringLiteral("a\nb"))),
        QStringLiteral("[マシン名] PC01 [ユーザ名] a\\x0Ab"));
}

// Pins down what a list entry is compared with. An entry that reads as a full IP address is held
// against the peer address, or against the computer text if there is no peer address. Other
// entries are names and must equal the computer text exactly.
TEST_F(SessionPassTest, AddressEntriesMatchThePeerAddressNameEntriesTheName) {
    struct Case {
        const char* name;
        ServerSession session;
        settings::ComputerList deny;
        settings::ComputerList allow;
        QStringList violations;
    };
    const auto off = listOf(false, {});
    // Builds a client whose chosen name and seen address are set apart from each other, which
    // session() alone cannot do.
    auto peer = [](const char* computer, const char* address) {
        ServerSession s = session(computer, "alice", "NT1");
        s.peerAddress = QString::fromUtf8(address);
        return s;
    };
    const Case cases[] = {
        {"an old client naming itself like an allowed address is cut",
         peer("192.168.1.10", "10.0.0.7"),
         off,
         listOf(true, {QStringLiteral("192.168.1.10")}),
         {allowLine(QStringLiteral("192.168.1.10"))}},
        {"a deny entry written as the address of a client named otherwise cuts it",
         peer("winxp01", "10.0.0.7"),
         listOf(true, {QStringLiteral("10.0.0.7")}),
         off,
         {denyLine(QStringLiteral("winxp01"))}},
        {"a client known by its address passes an allow entry of that address",
         peer("10.0.0.7", "10.0.0.7"),
         off,
         listOf(true, {QStringLiteral("10.0.0.7")}),
         {}},
        {"IPv6 addresses compare as addresses, not as texts",
         peer("pc6", "fe80::1"),
         listOf(true, {QStringLiteral("FE80:0:0::1")}),
         off,
         {denyLine(QStringLiteral("pc6"))}},
        {"an IPv4 client on a dual-stack socket is the same machine",
         peer("pc4", "::ffff:10.0.0.7"),
         off,
         listOf(true, {QStringLiteral("10.0.0.7")}),
         {}},
        {"the address Samba saw wins over the name the client chose",
         peer("10.0.0.7", "10.0.0.8"),
         listOf(true, {QStringLiteral("10.0.0.7")}),
         off,
         {}},
        {"name entries stay exact and case-sensitive",
         peer("winxp01", "10.0.0.7"),
         listOf(true, {QStringLiteral("WINXP01")}),
         off,
         {}},
        {"a name entry never matches the address",
         peer("winxp01", "10.0.0.7"),
         off,
         listOf(true, {QStringLiteral("winxp01.lan")}),
         {allowLine(QStringLiteral("winxp01"))}},
        {"without a peer address an address entry compares with an address computer text",
         session("10.0.0.7", "alice"),
         listOf(true, {QStringLiteral("10.0.0.7")}),
         off,
         {denyLine(QStringLiteral("10.0.0.7"))}},
        {"short address forms are names, compared exactly",
         peer("10.7", "10.0.0.7"),
         listOf(true, {QStringLiteral("10.7")}),
         off,
         {denyLine(QStringLiteral("10.7"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.deny = c.deny;
        host.allow = c.allow;
        run({c.session});
        // The session has a user in each case, so the first line is its PC line and what remains
        // is the violations.
        QStringList logged = host.log;
        logged.removeFirst(); // the PC line
        EXPECT_EQ(logged, c.violations);
        // One queue row per expected violation, holding the computer text as the client gave it,
        // even where the match was made on the address.
        const std::vector<ComputerUser> queued(c.violations.size(),
                                               ComputerUser{c.session.computer, c.session.user});
        EXPECT_EQ(host.queue.rows(), queued);

        // The decision made before the look-ups queues the same rows and logs nothing.
        host.clearRecords();
        // Emptied by hand, so that rows left by CheckSessions cannot pass for the result of the
        // next call.
        host.queue.clear();
        // Takes the snapshot without resolved names, so a violation can be queued before slow
        // look-ups are done. It must reach the same decision as CheckSessions.
        pass.QueueViolations({ServiceStatus::Ok, {}, {c.session}, {}});
        EXPECT_TRUE(host.log.isEmpty());
        EXPECT_EQ(host.queue.rows(), queued);
        // back() needs an entry, and there is one even without a violation: the timer is set to 0
        // first and to 10 when something is queued.
        EXPECT_EQ(host.timer2.back(), c.violations.isEmpty() ? 0 : 10);
    }
}
