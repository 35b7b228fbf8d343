/*
 * Checks what the context menu does with a clicked connection: cut it, end its program, register
 * the program or show its properties. Fake platform objects supply the connection table, the
 * socket owners and the processes, and a real monitor turns them into the list. A test selects a
 * row, may change the fakes behind its back, runs an action and then reads the messages, the
 * recorded events and what the fakes were asked to do. Refreshing, ending and usually cutting
 * finish by signal, so the tests wait on signal spies.
 */
#include "TcpRows.h"

#include "connections/ActionRecord.h"
#include "connections/ConnectionActions.h"
#include "connections/ConnectionMonitor.h"
#include "platform/fake/FakePlatform.h"

#include "support/TempDir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace zw::connections;
using zw::platform::TcpState::Established;
using zw::test::tcpRow;

// The texts are compared to the character, spaces included. The cut message has a space after the
// name in both outcomes; the other two have it only on failure, so the variants cannot be folded
// into one pattern.
TEST(ActionMessages, TextsAsTheUserSeesThem) {
    const QString n = QStringLiteral("curl");
    EXPECT_EQ(cutMessage(n, true),
              QStringLiteral(" アプリケーション：curl の切断処理に成功しました。"));
    EXPECT_EQ(cutMessage(n, false),
              QStringLiteral(" アプリケーション：curl の切断処理に失敗しました。"));
    EXPECT_EQ(endMessage(n, true),
              QStringLiteral(" アプリケーション：curlの終了処理に成功しました。"));
    EXPECT_EQ(endMessage(n, false),
              QStringLiteral(" アプリケーション：curl の終了処理に失敗しました。"));
    EXPECT_EQ(registerMessage(n, true),
              QStringLiteral(" アプリケーション：curlの登録に成功しました。"));
    EXPECT_EQ(registerMessage(n, false),
              QStringLiteral(" アプリケーション：curl の登録に失敗しました。"));
}

namespace {

// Member order matters here: the monitor is built from the fakes and the model, and the actions
// from the monitor, so each must be declared after what it uses. The constructor leaves a filled
// list of two rows, curl and Unknown, with nothing selected.
struct Actions : ::testing::Test {
    zw::test::TempDir dir;
    zw::platform::FakePlatform fake;
    ConnectionListModel model;
    ConnectionMonitor monitor{{*fake.tcpTable, *fake.socketOwners, *fake.processes, nullptr},
                              model,
                              dir.file(QStringLiteral("logs")),
                              {dir.path(), QString()}};
    ConnectionActions actions{monitor, *fake.tcpTable, *fake.processes, fake.fileProperties};
    QStringList told;
    QStringList ownProperties;
    QString curl;

    Actions() {
        // The program file has to exist on disk, since a program whose file is gone gets an empty
        // name.
        dir.write(QStringLiteral("bin/curl"), "x");
        curl = dir.file(QStringLiteral("bin/curl"));
        fake.processes->paths = {{100, curl}};
        // The last argument of each table row is its cookie, and this map leads from cookie to
        // pid. Cookie 1 gives pid 100 and, through the paths, curl; cookie 2 gives pid 555, which
        // has no path and is therefore listed as Unknown.
        fake.socketOwners->ownerPids = {{1, 100}, {2, 555}};
        fake.tcpTable->table =
            std::vector{tcpRow(Established, "127.0.0.1", 40001, "10.0.0.7", 443, 1),
                        tcpRow(Established, "127.0.0.1", 40002, "10.0.0.8", 80, 2)};
        actions.inform = [this](const QString& t) { told << t; };
        actions.showOwnProperties = [this](const QString& p) { ownProperties << p; };
        monitor.setResolveHostchk(true);
        monitor.stack().LoadTcpTable();
        // The spy must exist before the refresh starts, or the signal could be missed. wait()
        // counts only signals that arrive while it runs, so this also relies on the refresh
        // finishing later, through the event loop.
        QSignalSpy done(&monitor, &ConnectionMonitor::refreshFinished);
        monitor.RefreshList();
        EXPECT_TRUE(done.wait(5000));
    }
    // Cuts the selected connection and waits for its message.
    bool cutSelected() {
        // Both ways of finishing have to be covered: a signal sent during the call is already
        // counted, and waiting for it again would run into the timeout.
        QSignalSpy finished(&actions, &ConnectionActions::connectionCutFinished);
        actions.CloseConnection();
        // A connection no longer listed fails at once.
        return finished.count() > 0 || finished.wait(5000);
    }
    // Gives the first row with this text, or -1 when there is none. Tests look rows up by name so
    // that they do not depend on the list's order.
    int rowOf(const char* name) {
        for (int r = 0; r < model.rowCount(); ++r)
            if (model.item(r).text == QString::fromLatin1(name))
                return r;
        return -1;
    }
};

} // namespace

TEST_F(Actions, SelectionIsACopyOfTheClickedRow) {
    actions.selectItem(rowOf("curl"));
    EXPECT_EQ(actions.selection().SelectedPath, curl);
    EXPECT_EQ(actions.selection().SelectedPid, 100u);
    EXPECT_EQ(actions.selection().SelectedRow, 0);
    EXPECT_EQ(actions.selection().itemText, QStringLiteral("curl"));
    const auto state = actions.menuState();
    EXPECT_EQ(state.closeConnection, QStringLiteral("切断する : curl"));
    EXPECT_EQ(state.closeProgram, QStringLiteral("アプリケーションを閉じる : curl"));
    EXPECT_EQ(state.appListAdd, QStringLiteral("アプリケーションを登録する : curl"));
    EXPECT_TRUE(state.closeProgramEnabled);

    actions.selectItem(rowOf("Unknown"));
    const auto unknown = actions.menuState();
    EXPECT_EQ(unknown.closeConnection, QStringLiteral("切断する : Unknown"));
    EXPECT_EQ(unknown.closeProgram, QStringLiteral("アプリケーションを閉じる : Unknown"));
    // Without a known program path there is nothing to end, so the entry is disabled while its
    // text is still filled in.
    EXPECT_FALSE(unknown.closeProgramEnabled);

    actions.selectItem(99); // not a line: the selection stays
    EXPECT_EQ(actions.selection().itemText, QStringLiteral("Unknown"));
}

TEST_F(Actions, CutUsesTheClickedConnectionEvenAfterARebuild) {
    actions.selectItem(rowOf("curl"));
    // The table changes before the menu item is chosen: a new connection takes the clicked
    // one's slot, the clicked one moves behind it.
    fake.tcpTable->table = std::vector{tcpRow(Established, "127.0.0.1", 50000, "10.0.0.9", 22, 2),
                                       tcpRow(Established, "127.0.0.1", 40001, "10.0.0.7", 443, 1)};
    monitor.stack().LoadTcpTable();
    QSignalSpy done(&monitor, &ConnectionMonitor::refreshFinished);
    monitor.RefreshList();
    ASSERT_TRUE(done.wait(5000));
    // The row is not clicked again after the rebuild. Going by row number would cut the new
    // connection to port 22; the copy taken at the click still names port 443.
    ASSERT_TRUE(cutSelected());
    ASSERT_EQ(fake.tcpTable->destroyed.size(), 1u);
    const auto& cut = fake.tcpTable->destroyed[0];
    const auto expected = tcpRow(Established, "127.0.0.1", 40001, "10.0.0.7", 443, 1);
    // The request is the clicked row with its state changed to DeleteTcb. Addresses, ports and
    // cookie must match the original, as together they say which socket is meant.
    EXPECT_EQ(cut.state, zw::platform::TcpState::DeleteTcb);
    EXPECT_EQ(cut.localAddr, expected.localAddr);
    EXPECT_EQ(cut.localPort, expected.localPort);
    EXPECT_EQ(cut.remoteAddr, expected.remoteAddr);
    EXPECT_EQ(cut.remotePort, expected.remotePort);
    EXPECT_EQ(cut.cookie, expected.cookie);
    EXPECT_EQ(told, QStringList{cutMessage(QStringLiteral("curl"), true)});

    // The fake still lists the connection after the first cut, so the same selection can be cut
    // again, this time with the kernel's refusal.
    fake.tcpTable->destroyResult = false;
    ASSERT_TRUE(cutSelected());
    EXPECT_EQ(told.last(), QStringLiteral(" アプリケーション：curl の切断処理に失敗しました。"));
}

TEST_F(Actions, ConnectionThatLeftTheTableIsNeitherCutNorItsProgramEnded) {
    actions.selectItem(rowOf("curl"));
    // The same tuple with another cookie is another socket: it is not the clicked one.
    fake.tcpTable->table = std::vector{tcpRow(Established, "127.0.0.1", 40001, "10.0.0.7", 443, 7),
                                       tcpRow(Established, "127.0.0.1", 40002, "10.0.0.8", 80, 2)};
    // The new socket belongs to the same pid, so the list shows curl again with the same
    // endpoints. The cookie, 7 in place of 1, is the sole difference, and it must be enough to
    // refuse both actions.
    fake.socketOwners->ownerPids[7] = 100;
    monitor.stack().LoadTcpTable();
    QSignalSpy done(&monitor, &ConnectionMonitor::refreshFinished);
    monitor.RefreshList();
    ASSERT_TRUE(done.wait(5000));
    EXPECT_FALSE(actions.selectionListed());
    EXPECT_EQ(actions.selectionModelRow(), -1);

    ASSERT_TRUE(cutSelected());
    EXPECT_TRUE(fake.tcpTable->destroyed.empty());
    QSignalSpy ended(&actions, &ConnectionActions::programEndFinished);
    actions.CloseProgram();
    // The refusal may be signalled during the call or afterwards, so the count is looked at before
    // waiting.
    ASSERT_TRUE(ended.count() == 1 || ended.wait(5000));
    EXPECT_FALSE(ended.at(0).at(0).toBool());
    // The end request must be stopped before it reaches the process layer, not merely turned down
    // there.
    EXPECT_TRUE(fake.processes->asked.empty());
    EXPECT_EQ(told, QStringList({cutGoneMessage(QStringLiteral("curl")),
                                 endMessage(QStringLiteral("curl"), false)}));
    EXPECT_TRUE(
        cutGoneMessage(QStringLiteral("curl"))
            .startsWith(QStringLiteral(" アプリケーション：curl の切断処理に失敗しました。\n")));
}
TEST_F(Actions, NothingSelectedCutsNothing) {
    // A selection that was never filled holds a default row, for which the cut returns false. The
    // message then uses the name Unknown, and the table is not asked to destroy anything.
    EXPECT_FALSE(actions.DeleteTcpConnection(actions.selection().row));
    ASSERT_TRUE(cutSelected());
    EXPECT_TRUE(fake.tcpTable->destroyed.empty());
    EXPECT_EQ(told, QStringList{cutMessage(QStringLiteral("Unknown"), false)});
}

TEST_F(Actions, EndProgramRunsOffTheUiThreadAndReports) {
    actions.selectItem(rowOf("curl"));
    QSignalSpy finished(&actions, &ConnectionActions::programEndFinished);
    actions.CloseProgram();
    // The call returns while the work is still going on: the running flag is set at once, and the
    // result comes later by signal.
    EXPECT_TRUE(actions.endRunning());
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_TRUE(finished.at(0).at(0).toBool());
    EXPECT_EQ(fake.processes->ended, std::vector<std::uint32_t>{100});
    EXPECT_EQ(told,
              QStringList{QStringLiteral(" アプリケーション：curlの終了処理に成功しました。")});
    // The request names the connection too, which the privileged helper checks.
    ASSERT_EQ(fake.processes->asked.size(), 1u);
    ASSERT_TRUE(fake.processes->asked[0].connection);
    EXPECT_NE(fake.processes->asked[0].connection->cookie, 0u);
    // The request must carry the connection of the clicked row itself, cookie included, and not
    // one that was looked up again by pid.
    EXPECT_TRUE(*fake.processes->asked[0].connection == tableRowOf(actions.selection().row));

    // The pid now runs another program: refused, nothing ended.
    fake.processes->paths[100] = QStringLiteral("/usr/bin/other");
    actions.CloseProgram();
    ASSERT_TRUE(finished.wait(5000));
    // The spy keeps the signals of both calls, so the second result is at index 1. The list of
    // ended pids stays at the one entry from the first call.
    EXPECT_FALSE(finished.at(1).at(0).toBool());
    EXPECT_EQ(fake.processes->ended.size(), 1u);
    EXPECT_EQ(told.last(), QStringLiteral(" アプリケーション：curl の終了処理に失敗しました。"));
}

TEST_F(Actions, RegisteringSilencesTheAlert) {
    QStringList alerts;
    // Catches the alert that an unregistered name would raise, so the lookup below can show that
    // registering took effect at once, without reloading the file.
    monitor.Appview = [&](const QString& t) { alerts << t; };
    actions.selectItem(rowOf("curl"));
    actions.AppListAdd();
    EXPECT_EQ(told, QStringList{QStringLiteral(" アプリケーション：curlの登録に成功しました。")});
    EXPECT_EQ(dir.read(QStringLiteral("app.ini")), QByteArray("curl,Ok\r\n"));
    monitor.AppList().CheckDictionary2(QStringLiteral("curl"));
    EXPECT_TRUE(alerts.isEmpty());
    // An unknown program registers as "Unknown".
    actions.selectItem(rowOf("Unknown"));
    actions.AppListAdd();
    EXPECT_EQ(told.last(), QStringLiteral(" アプリケーション：Unknownの登録に成功しました。"));
}

TEST_F(Actions, PropertiesOfThePathOrNothing) {
    actions.selectItem(rowOf("Unknown"));
    actions.openProperties();
    // A row without a path does nothing at all: no request to the file manager, no window and no
    // error message.
    EXPECT_TRUE(fake.fileProperties->shown.isEmpty());
    EXPECT_TRUE(ownProperties.isEmpty());
    EXPECT_TRUE(told.isEmpty());

    actions.selectItem(rowOf("curl"));
    actions.openProperties();
    EXPECT_EQ(fake.fileProperties->shown, QStringList{curl});
    EXPECT_TRUE(ownProperties.isEmpty());
    // The file manager is tried first, and the path goes to the callback for the program's own
    // window only when it does not answer.
    fake.fileProperties->fileManagerAnswers = false; // no file manager: our own window
    actions.openProperties();
    EXPECT_EQ(ownProperties, QStringList{curl});
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(Actions, DeletedProgramFileGivesAnEmptyName) {
    actions.selectItem(rowOf("curl"));
    // The name is worked out again when the menu opens, so deleting the file after the click
    // empties it. The cut still succeeds, since it goes by the copied connection and not by the
    // name.
    QFile::remove(curl);
    EXPECT_EQ(actions.menuState().closeConnection, QStringLiteral("切断する : "));
    ASSERT_TRUE(cutSelected());
    EXPECT_EQ(told.last(), QStringLiteral(" アプリケーション： の切断処理に成功しました。"));
}

TEST_F(Actions, EndProgramSignalsOnlyTheOwnerThatWasListed) {
    // The owner is listed with its start time; by the time the user picks the action, the pid
    // may belong to another process of the same program that started later.
    struct Case {
        const char* what;
        std::uint64_t startNow;
        bool ended;
    };
    // Both rounds list the owner with start time 6000. When the process now reports 6001, the pid
    // has been reused and the end is refused although path and pid still match; with 6000 it goes
    // through.
    for (const Case& c : {Case{"a newer process took the pid", 6001, false},
                          Case{"the same process", 6000, true}}) {
        fake.socketOwners->startTimes[100] = 6000;
        fake.processes->paths[100] = curl;
        fake.processes->startTimes[100] = c.startNow;
        // The fakes live through both rounds, so what the earlier one ended must be cleared before
        // counting.
        fake.processes->ended.clear();
        fake.tcpTable->table->push_back(tcpRow(Established, "127.0.0.1", 40003, "10.0.0.9", 25, 1));
        monitor.stack().LoadTcpTable();
        QSignalSpy rebuilt(&monitor, &ConnectionMonitor::refreshFinished);
        monitor.RefreshList();
        ASSERT_TRUE(rebuilt.wait(5000)) << c.what;
        actions.selectItem(rowOf("curl"));
        // The start time is copied at the click with the rest of the row; without it there would
        // be nothing to compare with when the program is ended.
        ASSERT_EQ(actions.selection().SelectedStart, 6000u) << c.what;

        QSignalSpy finished(&actions, &ConnectionActions::programEndFinished);
        actions.CloseProgram();
        ASSERT_TRUE(finished.wait(5000)) << c.what;
        EXPECT_EQ(finished.at(0).at(0).toBool(), c.ended) << c.what;
        EXPECT_EQ(fake.processes->ended.size(), c.ended ? 1u : 0u) << c.what;
        EXPECT_EQ(told.last(), endMessage(QStringLiteral("curl"), c.ended)) << c.what;
    }
}

TEST_F(Actions, EndingAsksFirstAndNoEndsNothing) {
    actions.selectItem(rowOf("curl"));
    QList<EndQuestion> asked;
    // The callback captures this flag by reference, so setting it to true further down changes the
    // answer without installing a new callback.
    bool answer = false;
    actions.confirmEnd = [&](const EndQuestion& q) {
        asked << q;
        return answer;
    };
    QList<zw::log::LogEvent> recorded;
    actions.record = [&](const zw::log::LogEvent& e) { recorded << e; };

    actions.CloseProgram();
    ASSERT_EQ(asked.size(), 1);
    // A "no" leaves no trace: no work is started, no request is made, and there is neither a
    // message nor a log event. The question itself must already carry name, path and pid, so that
    // the user can see what would be ended.
    EXPECT_FALSE(actions.endRunning());
    EXPECT_TRUE(fake.processes->asked.empty());
    EXPECT_TRUE(told.isEmpty());
    EXPECT_TRUE(recorded.isEmpty());
    EXPECT_EQ(asked[0].name, QStringLiteral("curl"));
    EXPECT_EQ(asked[0].path, curl);
    EXPECT_EQ(asked[0].pid, 100u);
    EXPECT_TRUE(asked[0].text.contains(QStringLiteral("curl")));
    EXPECT_TRUE(asked[0].text.contains(curl));

    answer = true;
    QSignalSpy finished(&actions, &ConnectionActions::programEndFinished);
    actions.CloseProgram();
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(fake.processes->ended, std::vector<std::uint32_t>{100});
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0].action, zw::log::ActionKind::End);
    EXPECT_EQ(recorded[0].result, zw::log::ActionResult::Ok);

    // Cutting does not ask.
    ASSERT_TRUE(cutSelected());
    EXPECT_EQ(asked.size(), 2);
}

TEST(EndQuestionText, NamesRootsAndOtherUsersProcesses) {
    struct Case {
        const char* what;
        std::uint32_t owner;
        std::optional<std::uint32_t> asking;
        bool root;
        bool other;
    };
    // Root's process is marked by owner 0 alone, whoever asks, and is not also marked as another
    // user's. The latter needs two known and different ids: 1001 asked by 1000 counts, but with
    // either side unknown no claim is made.
    const Case cases[] = {
        {"own process", 1000, 1000, false, false},
        {"root's process, asked by a user", 0, 1000, true, false},
        {"root's process, asked by root", 0, 0, true, false},
        {"another user's process", 1001, 1000, false, true},
        {"an owner the kernel did not tell", zw::platform::UnknownUid, 1000, false, false},
        {"the asking user unknown", 1001, std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        Selection s;
        s.itemText = QStringLiteral("smbd");
        s.SelectedPath = QStringLiteral("/usr/sbin/smbd");
        s.SelectedPid = 812;
        s.row.Uid = c.owner;
        const EndQuestion q = endQuestion(s, c.asking);
        EXPECT_EQ(q.rootsProcess, c.root) << c.what;
        EXPECT_EQ(q.othersProcess, c.other) << c.what;
        EXPECT_TRUE(q.text.contains(QStringLiteral("smbd"))) << c.what;
        EXPECT_TRUE(q.text.contains(QStringLiteral("/usr/sbin/smbd"))) << c.what;
        EXPECT_TRUE(q.text.contains(QStringLiteral("812"))) << c.what;
        // The text must mention root exactly when the flag is set, and likewise the other user's
        // id, so a warning can neither be missing nor appear without cause.
        EXPECT_EQ(q.text.contains(QStringLiteral("root")), c.root) << c.what;
        EXPECT_EQ(q.text.contains(QStringLiteral("他のユーザ(UID 1001)")), c.other) << c.what;
    }
}

TEST_F(Actions, EveryActionIsRecordedWithItsResult) {
    using zw::log::ActionKind;
    using zw::log::ActionResult;
    QList<zw::log::LogEvent> recorded;
    actions.record = [&](const zw::log::LogEvent& e) { recorded << e; };
    // A case first bends the fakes in prepare, then runs the action in act. The two are separate
    // so that prepare runs after the row is selected and the change meets an action on a good
    // selection.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void()> act;
        ActionKind action;
        ActionResult result;
    };
    // A failed ASSERT in a lambda leaves only the lambda, not the test. The loop still notices,
    // because it insists on exactly one recorded event after each action.
    auto end = [this] {
        QSignalSpy finished(&actions, &ConnectionActions::programEndFinished);
        actions.CloseProgram();
        ASSERT_TRUE(finished.wait(5000));
    };
    auto cut = [this] { ASSERT_TRUE(cutSelected()); };
    auto add = [this] { actions.AppListAdd(); };
    // Refused and Failed are different results: a process layer that does not allow the end gives
    // Refused, while a pid that now runs another program gives Failed.
    const Case cases[] = {
        {"cut", [] {}, cut, ActionKind::Cut, ActionResult::Ok},
        {"cut refused by the kernel", [this] { fake.tcpTable->destroyResult = false; }, cut,
         ActionKind::Cut, ActionResult::Failed},
        {"end not allowed", [this] { fake.processes->endAllowed = false; }, end, ActionKind::End,
         ActionResult::Refused},
        {"end of a pid that runs another program",
         [this] { fake.processes->paths[100] = QStringLiteral("/usr/bin/other"); }, end,
         ActionKind::End, ActionResult::Failed},
        {"end", [] {}, end, ActionKind::End, ActionResult::Ok},
        {"register", [] {}, add, ActionKind::Register, ActionResult::Ok},
    };
    for (const Case& c : cases) {
        // Undoes what an earlier case's prepare changed; otherwise the refused cut or the swapped
        // path would carry over into the cases after it.
        fake.tcpTable->destroyResult = true;
        fake.processes->endAllowed = true;
        fake.processes->paths[100] = curl;
        actions.selectItem(rowOf("curl"));
        recorded.clear();
        c.prepare();
        c.act();
        // Has to stop the test here, since the next line takes the first element of the list. It
        // also catches an action that is recorded twice.
        ASSERT_EQ(recorded.size(), 1) << c.what;
        const zw::log::LogEvent& e = recorded[0];
        EXPECT_EQ(e.kind, zw::log::EventKind::ConnectionAction) << c.what;
        EXPECT_EQ(e.action, c.action) << c.what;
        EXPECT_EQ(e.result, c.result) << c.what;
        EXPECT_EQ(e.program, QStringLiteral("curl")) << c.what;
        EXPECT_EQ(e.programPath, curl) << c.what;
        EXPECT_EQ(e.pid, QStringLiteral("100")) << c.what;
        EXPECT_EQ(e.tuple, QStringLiteral("tcp 127.0.0.1:40001 -> 10.0.0.7:443")) << c.what;
        // The log line repeats the event's fields as readable text, with the words for action and
        // result taken from the same functions the log uses. The path comes last.
        EXPECT_EQ(e.body, QStringLiteral("  ") + zw::log::actionLogWord(c.action) +
                              QStringLiteral(" : ") + zw::log::resultLogWord(c.result) +
                              QStringLiteral("  アプリケーション : curl  PID : 100  接続 : tcp "
                                             "127.0.0.1:40001 -> 10.0.0.7:443  パス : ") +
                              curl)
            << c.what;
    }
    // Registering without a clicked line writes nothing and fails.
    ConnectionActions unclicked{monitor, *fake.tcpTable, *fake.processes, fake.fileProperties};
    unclicked.record = actions.record;
    recorded.clear();
    unclicked.AppListAdd();
    ASSERT_EQ(recorded.size(), 1);
    EXPECT_EQ(recorded[0].action, ActionKind::Register);
    EXPECT_EQ(recorded[0].result, ActionResult::Failed);
}

TEST(ActionTuple, IPv6AndUdpEndpoints) {
    TcpConnectionRow r;
    r.Family = zw::platform::AddressFamily::IPv6;
    r.Protocol = zw::platform::Protocol::Udp;
    r.LocalAddr = *zw::platform::parseNetAddress(QStringLiteral("::1"));
    r.RemoteAddr = *zw::platform::parseNetAddress(QStringLiteral("2001:db8::7"));
    // Ports are held in network byte order in the row and shown in host order, so 5353 must be
    // converted here to be printed as 5353. IPv6 addresses get brackets, which keep the colon
    // before the port apart from those of the address.
    r.LocalPort = htons(5353);
    r.RemotePort = htons(53);
    EXPECT_EQ(connectionTuple(r), QStringLiteral("udp [::1]:5353 -> [2001:db8::7]:53"));
}
