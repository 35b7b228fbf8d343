/*
 * Drives a real watch and share monitor over a fake platform and checks what comes out at the two
 * reporting ends: journal entries and the metrics text file. A hand-fired monitoring tick makes
 * the share monitor read the fake server's sessions and open files. The results pass through the
 * watch and its log to the binding, which hands them to the fleet report. The fixture holds all of
 * these as shared state, and its helpers turn journal entries into field maps and the metrics file
 * into text. A tick has to be applied, and pending writes awaited, before figures are read.
 */
#include "app/ReportingBinding.h"
#include "shell/WatchRig.h"

#include "app/ShareMonitorBinding.h"
#include "connections/ActionRecord.h"
#include "platform/NetAddress.h"
#include "platform/fake/FakeJournal.h"
#include "platform/fake/FakePlatform.h"
#include "shell/AppInfo.h"
#include "support/TempDir.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <arpa/inet.h>

using namespace zw;

namespace {

// The report's clock returns this fixed moment, so the start-time metric can be compared as exact
// text: 1765584000.
const QDateTime Start = QDateTime::fromSecsSinceEpoch(1765584000, QTimeZone::utc());

// A client name as a client may send it: a line break, '=' and text that is not ASCII.
const QString OddComputer = QStringLiteral("PC\nA=B 日本ﾃｽﾄ");

// The fields of one journal entry as name -> value.
std::map<QByteArray, QByteArray> fieldsOf(const std::vector<QByteArray>& entry) {
    std::map<QByteArray, QByteArray> out;
    for (const QByteArray& f : entry) {
        // The split is at the first '=', because a value may hold more of them. An entry such as
        // "ZELKWATCH_COMPUTER=PC\nA=B ..." gives the name ZELKWATCH_COMPUTER and keeps "A=B"
        // inside the value. If a name occurs twice, the later value wins.
        const qsizetype eq = f.indexOf('=');
        out[f.left(eq)] = f.mid(eq + 1);
    }
    return out;
}

// The real watch and share monitor on the fake platform, reported to a fake journal and a
// metrics folder of the test's own.
class ReportingTest : public ::testing::Test {
protected:
    ReportingTest() {
        store.values = settings::Settings::defaults();
        // Slot 0 of each list works as its switch and the names start at slot 1. Here the allow
        // list is off and the deny list is on, with the odd client name as its one entry.
        store.AllowList[0] = QStringLiteral("NG");
        store.DenyList[0] = QStringLiteral("OK");
        store.DenyList[1] = OddComputer;
        test::timerOf(watch, "monitoringTimer").stop(); // the test drives the ticks
        watch.settleIconStates();
        log.addTitleLine();
        fake.interfaces->rows = {{3, QStringLiteral("eth0"), QStringLiteral("eth0")}};
        // The key 3 has to match the index of the eth0 row above. The pair is bytes received, then
        // bytes sent, and both reach the metrics as these raw totals.
        fake.interfaces->counterByIndex[3] = {4096, 512};
        watch.prepare();
        share = std::make_unique<app::ShareMonitorBinding>(watch, userStore, dir.path());
        report = std::make_unique<reporting::FleetReport>(reporting::FleetReport::Config{
            .metricsDir = dir.path(), .journal = &journal, .clock = [] { return Start; }});
        // Built last, because it takes references to the watch, the share monitor and the report.
        binding = std::make_unique<app::ReportingBinding>(watch, *share, *report);
    }
    void tick() {
        // The spy has to exist before the signal goes out. wait() counts just the emissions that
        // arrive while it runs the event loop, so it relies on the tick being applied from that
        // loop and not inside the emit. A time-out is a fatal failure that returns from this
        // helper alone, not from the calling test.
        QSignalSpy applied(&share->monitor(), &share_monitor::ShareMonitor::tickApplied);
        emit watch.monitoringTick();
        ASSERT_TRUE(applied.wait(5000));
    }
    QByteArray metrics() {
        // Metrics are written in the background. Reading without this wait could return the text
        // of an earlier write, or nothing.
        report->waitForWrites();
        return dir.read(QStringLiteral("zelkwatch.prom"));
    }
    // Returns the entries of one kind in journal order, so that index 0 is the earliest. An entry
    // without the event field compares as empty and is left out.
    std::vector<std::map<QByteArray, QByteArray>> entriesOf(const char* kind) const {
        std::vector<std::map<QByteArray, QByteArray>> out;
        for (const auto& e : journal.entries)
            if (auto f = fieldsOf(e); f["ZELKWATCH_EVENT"] == kind)
                out.push_back(f);
        return out;
    }

    // Members are built in this order and destroyed in reverse. The folder comes first because the
    // stores and the log take their paths from it. The binding comes last, so it goes while the
    // watch, share monitor and report it refers to are still there.
    test::TempDir dir;
    platform::FakePlatform fake;
    platform::FakeJournal journal;
    settings::SettingsStore store{dir.path()};
    log::EventLog log{shell::AppTitle, QDir(dir.path()).filePath(QStringLiteral("logs"))};
    shell::Watch watch{store, log, fake.platform};
    QSettings userStore{dir.file(QStringLiteral("user.conf")), QSettings::IniFormat};
    std::unique_ptr<app::ShareMonitorBinding> share;
    std::unique_ptr<reporting::FleetReport> report;
    std::unique_ptr<app::ReportingBinding> binding;
};

} // namespace

// One denied computer with one open file is enough to produce five entries in a fixed order:
// started, session, violation, open file, stopped. The test checks them twice, first pairwise
// against the log lines and then by kind against a table of fields.
TEST_F(ReportingTest, EventsReachTheJournalWithTheirOwnFields) {
    watch.startAtLaunch();
    fake.server->setSessions({{OddComputer, QStringLiteral("alice"), QStringLiteral("SMB3_11")}},
                             {{QStringLiteral("/srv/share/a b.txt"), QStringLiteral("alice")}});
    tick();
    watch.stop();

    // Every entry carries the log line as it was appended, and who wrote it. The disconnect
    // timer may cut the deny-listed computer before the watch stops; that entry is another
    // test's.
    std::vector<std::vector<QByteArray>> logged;
    QStringList lines;
    // Automatic cuts are filtered from both sides, here by event kind and below by the log text
    // for an automatic disconnect. Dropping them from one side alone would shift the pairing by
    // index.
    for (const auto& e : journal.entries)
        if (fieldsOf(e)["ZELKWATCH_EVENT"] != "connection_action")
            logged.push_back(e);
    for (const QString& line : log.lines().mid(1))
        if (!line.contains(QStringLiteral("  自動切断 : ")))
            lines << line;
    // Both sizes are fatal checks because the loop below indexes both lists with the same i.
    ASSERT_EQ(logged.size(), 5u);
    ASSERT_EQ(lines.size(), 5);
    for (std::size_t i = 0; i < logged.size(); ++i) {
        auto f = fieldsOf(logged[i]);
        EXPECT_EQ(f["MESSAGE"], lines[qsizetype(i)].toUtf8()) << i;
        EXPECT_EQ(f["SYSLOG_IDENTIFIER"], "zelkwatch");
    }

    struct Case {
        const char* kind;
        const char* priority;
        std::map<QByteArray, QByteArray> fields; // expected values; "" means absent
    };
    const QByteArray odd = OddComputer.toUtf8();
    // PRIORITY follows the syslog scale, where a lower number is more urgent. A violation at 4
    // (warning) ranks above start and stop at 5 (notice), and those above sessions and files at 6
    // (informational).
    const std::vector<Case> cases = {
        {"watch_started", "5", {{"ZELKWATCH_COMPUTER", ""}}},
        {"session",
         "6",
         {{"ZELKWATCH_COMPUTER", odd},
          {"ZELKWATCH_USER", "alice"},
          {"ZELKWATCH_PEER_ADDRESS", odd}, // the fake resolver knows no address
          {"ZELKWATCH_LIST", ""}}},
        {"violation",
         "4",
         {{"ZELKWATCH_COMPUTER", odd}, {"ZELKWATCH_USER", "alice"}, {"ZELKWATCH_LIST", "deny"}}},
        {"open_file",
         "6",
         {{"ZELKWATCH_USER", "alice"}, {"ZELKWATCH_FILE_PATH", "/srv/share/a b.txt"}}},
        {"watch_stopped", "5", {}},
    };
    for (const Case& c : cases) {
        const auto entries = entriesOf(c.kind);
        ASSERT_EQ(entries.size(), 1u) << c.kind;
        // A copy, because operator[] on a map may insert and so cannot be used on the const
        // entries.
        auto f = entries[0];
        EXPECT_EQ(f["PRIORITY"], c.priority) << c.kind;
        for (const auto& [name, value] : c.fields) {
            // Absence is tested with count(), so a field that is present but empty fails too.
            // Looking it up with f[name] would create the field and hide the difference.
            if (value.isEmpty())
                EXPECT_EQ(f.count(name), 0u) << c.kind << " " << name.constData();
            else
                EXPECT_EQ(f[name], value) << c.kind << " " << name.constData();
        }
    }
    // The log line itself keeps the client's text printable; the field keeps it exact.
    EXPECT_FALSE(entriesOf("session")[0]["MESSAGE"].contains('\n'));
}

TEST_F(ReportingTest, EveryTickWritesTheFiguresAndAStopSaysSoAtOnce) {
    watch.startAtLaunch();
    fake.server->setSessions({{OddComputer, QStringLiteral("alice"), QStringLiteral("SMB3_11")},
                              {QStringLiteral("PC02"), QStringLiteral("bob"), QString()}},
                             {{QStringLiteral("/srv/share/a.txt"), QStringLiteral("bob")}});
    tick();
    QByteArray text = metrics();
    // Two sessions are listed but just one is on the deny list, so the deny counter reads 1. The
    // allow list is switched off and its counter is written all the same, with 0.
    for (const char* sample :
         {"zelkwatch_watch_running 1\n", "zelkwatch_watch_start_time_seconds 1765584000\n",
          "zelkwatch_share_sessions 2\n", "zelkwatch_share_open_files 1\n",
          "zelkwatch_disconnects_total{list=\"deny\"} 1\n",
          "zelkwatch_disconnects_total{list=\"allow\"} 0\n",
          "zelkwatch_share_enumeration_status{status=\"ok\"} 1\n",
          "zelkwatch_interface_receive_bytes_total{interface=\"eth0\"} 4096\n",
          "zelkwatch_interface_transmit_bytes_total{interface=\"eth0\"} 512\n"})
        EXPECT_TRUE(text.contains(sample)) << sample << "\n" << text.toStdString();
    // Client names never become label values.
    EXPECT_FALSE(text.contains("PC02"));
    EXPECT_FALSE(text.contains("alice"));

    tick(); // the offender is still there: queued again, counted again
    EXPECT_TRUE(metrics().contains("zelkwatch_disconnects_total{list=\"deny\"} 2\n"));

    // When the enumeration fails, the session figure drops from 2 to 0 and does not keep its last
    // value. The status moves to not_allowed, while the ok sample stays in the file with 0.
    fake.server->setFailure(platform::ServiceStatus::NotAllowed);
    tick();
    text = metrics();
    EXPECT_TRUE(text.contains("zelkwatch_share_sessions 0\n"));
    EXPECT_TRUE(text.contains("zelkwatch_share_enumeration_status{status=\"not_allowed\"} 1\n"));
    EXPECT_TRUE(text.contains("zelkwatch_share_enumeration_status{status=\"ok\"} 0\n"));

    watch.stop();
    // No tick is fired between stop() and this read, so the 0 has to come from a write made by the
    // stop itself.
    EXPECT_TRUE(metrics().contains("zelkwatch_watch_running 0\n"));
}

TEST_F(ReportingTest, AMissingFolderIsSaidOnceAndNothingIsWritten) {
    const QString missing = dir.file(QStringLiteral("node-exporter"));
    reporting::FleetReport other({.metricsDir = missing});
    // The spy is attached before the watch starts, so a notice given at any point from the start
    // on is counted.
    QSignalSpy notices(&other, &reporting::FleetReport::notice);
    // A second binding on the same watch; the fixture's own report goes on beside it. It is
    // declared after the report it refers to and is therefore destroyed first.
    app::ReportingBinding second(watch, *share, other);
    watch.startAtLaunch();
    tick();
    tick();
    other.waitForWrites();
    ASSERT_EQ(notices.count(), 1);
    EXPECT_TRUE(notices.at(0).at(0).toString().contains(missing));
    // The report must not create the folder itself: after two ticks it still does not exist.
    EXPECT_FALSE(QFileInfo::exists(missing));
    // The folder appears (the exporter was installed): the next tick writes.
    ASSERT_TRUE(QDir().mkpath(missing));
    tick();
    other.waitForWrites();
    EXPECT_TRUE(QFileInfo::exists(missing + QStringLiteral("/zelkwatch.prom")));
}

TEST_F(ReportingTest, AutomaticCutsAreJournalledAndCountedByResult) {
    watch.startAtLaunch();
    fake.server->setSessions({{OddComputer, QStringLiteral("alice"), QStringLiteral("SMB3_11")}});
    // Set before the tick, so that the first cut is already refused.
    fake.server->setEndResult(platform::ServiceStatus::NotAllowed);
    tick();
    // The watch's own disconnect timer cuts the deny-listed computer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !entriesOf("connection_action").empty(); }, 5000));
    // The timer keeps firing while the offender stays connected, so changing the server's answer
    // is enough to get a second entry, this time with "ok".
    fake.server->setEndResult(platform::ServiceStatus::Ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entriesOf("connection_action").size() == 2; }, 5000));
    watch.stop();

    const auto entries = entriesOf("connection_action");
    ASSERT_EQ(entries.size(), 2u); // once per result, not once per firing
    const QByteArray odd = OddComputer.toUtf8();
    const char* results[] = {"refused", "ok"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        auto f = entries[i];
        EXPECT_EQ(f["ZELKWATCH_ACTION"], "auto_cut") << i;
        EXPECT_EQ(f["ZELKWATCH_RESULT"], results[i]) << i;
        EXPECT_EQ(f["ZELKWATCH_COMPUTER"], odd) << i;
        EXPECT_EQ(f["ZELKWATCH_USER"], "alice") << i;
        EXPECT_EQ(f["PRIORITY"], "5") << i;
        EXPECT_FALSE(f["MESSAGE"].contains('\n')) << i;
    }
    // The write made by stop() carries both results. Combinations that did not occur, such as
    // auto_cut with failed, are listed with 0.
    const QByteArray text = metrics();
    for (const char* sample :
         {"zelkwatch_actions_total{action=\"auto_cut\",result=\"ok\"} 1\n",
          "zelkwatch_actions_total{action=\"auto_cut\",result=\"refused\"} 1\n",
          "zelkwatch_actions_total{action=\"auto_cut\",result=\"failed\"} 0\n",
          "zelkwatch_actions_total{action=\"cut\",result=\"ok\"} 0\n"})
        EXPECT_TRUE(text.contains(sample)) << sample << "\n" << text.toStdString();
}

TEST_F(ReportingTest, ActionsOnConnectionsCarryTheirFieldsToTheJournalAndTheCounters) {
    connections::TcpConnectionRow row;
    row.ProgramPath = QStringLiteral("/usr/sbin/sshd");
    row.ProcessId = 812;
    row.LocalAddr = *platform::parseNetAddress(QStringLiteral("192.0.2.1"));
    row.RemoteAddr = *platform::parseNetAddress(QStringLiteral("192.0.2.9"));
    // Ports are held in network byte order, hence htons. The tuple and peer port below come out as
    // plain 22 and 50000, so the conversion back happens when the event is built or reported.
    row.LocalPort = htons(22);
    row.RemotePort = htons(50000);
    row.State = QStringLiteral("5");
    using log::ActionKind;
    using log::ActionResult;
    // Cut with Ok appears twice and not side by side, so its counter must reach 2 by adding up.
    // The third pair, End with Refused, is the one examined as entries[2].
    const std::pair<ActionKind, ActionResult> done[] = {
        {ActionKind::Cut, ActionResult::Ok},      {ActionKind::Cut, ActionResult::Failed},
        {ActionKind::End, ActionResult::Refused}, {ActionKind::End, ActionResult::Ok},
        {ActionKind::Register, ActionResult::Ok}, {ActionKind::Cut, ActionResult::Ok}};
    for (const auto& [action, result] : done)
        log.AddLogEvent(connections::actionEvent(action, result, QStringLiteral("sshd"), row));

    const auto entries = entriesOf("connection_action");
    ASSERT_EQ(entries.size(), 6u);
    auto f = entries[2];
    EXPECT_EQ(f["ZELKWATCH_ACTION"], "end");
    EXPECT_EQ(f["ZELKWATCH_RESULT"], "refused");
    EXPECT_EQ(f["ZELKWATCH_PROGRAM"], "sshd");
    EXPECT_EQ(f["ZELKWATCH_PROGRAM_PATH"], "/usr/sbin/sshd");
    EXPECT_EQ(f["ZELKWATCH_PID"], "812");
    EXPECT_EQ(f["ZELKWATCH_TUPLE"], "tcp 192.0.2.1:22 -> 192.0.2.9:50000");
    EXPECT_EQ(f["ZELKWATCH_PEER_ADDRESS"], "192.0.2.9");
    EXPECT_EQ(f["ZELKWATCH_PEER_PORT"], "50000");
    EXPECT_EQ(f["MESSAGE"], log.lines().at(3).toUtf8());

    // No tick or stop happens in this test, so the metrics file has to be asked for explicitly.
    report->writeMetrics();
    const QByteArray text = metrics();
    for (const char* sample :
         {"zelkwatch_actions_total{action=\"cut\",result=\"ok\"} 2\n",
          "zelkwatch_actions_total{action=\"cut\",result=\"failed\"} 1\n",
          "zelkwatch_actions_total{action=\"end\",result=\"refused\"} 1\n",
          "zelkwatch_actions_total{action=\"end\",result=\"ok\"} 1\n",
          "zelkwatch_actions_total{action=\"register\",result=\"ok\"} 1\n",
          "zelkwatch_actions_total{action=\"register\",result=\"failed\"} 0\n"})
        EXPECT_TRUE(text.contains(sample)) << sample << "\n" << text.toStdString();
    // The Prometheus text format allows one TYPE line per metric name, however many label
    // combinations follow it.
    EXPECT_EQ(text.count("# TYPE zelkwatch_actions_total counter\n"), 1);
}
