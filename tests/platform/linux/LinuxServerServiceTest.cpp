/*
 * Checks how LinuxServerService turns the answer of smbstatus into a ServerSnapshot and ends a
 * client's sessions by signalling the smbd processes that serve them. Scripts play smbstatus, and
 * copies of sleep or bash under the name smbd play the servers, so signals reach real processes.
 * The order of calls matters: enumerate() records which pids serve whom, and endSessions() works
 * from that record and may have to be repeated until the process is gone. The final test calls the
 * process helpers directly.
 */
#include "platform/linux/LinuxServerService.h"
#include "platform/linux/ServerProcess.h"

#include "FakeProc.h"
#include "LoopbackSockets.h"
#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace zw::platform;
using zw::test::Connection;
using zw::test::Listener;
using zw::test::processGone;
using zw::test::TempDir;

namespace {

// ZW_TEST_DATA_DIR has to be a string literal, because it is joined to "/" at compile time.
QString dataFile(const char* name) {
    return QStringLiteral(ZW_TEST_DATA_DIR "/") + QLatin1String(name);
}

// The process is looked at before the clock, so one that is already gone gives true whatever ms
// is.
bool waitGone(qint64 pid, int ms) {
    QElapsedTimer t;
    t.start();
    while (!processGone(pid)) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(5);
    }
    return true;
}

// The stand-ins answer without any client connected: the socket check is off for them.
LinuxServerService serviceWith(const QString& smbstatus, int timeoutMs = 5000) {
    LinuxServerService::Options o;
    o.smbstatus = smbstatus;
    o.timeoutMs = timeoutMs;
    o.onlyWithClients = false;
    return LinuxServerService(o);
}

// A process whose executable is named smbd: a copy of a harmless program under that name.
struct FakeSmbd {
    QProcess process;
    FakeSmbd(const TempDir& dir, const QString& original, const QStringList& args) {
        // All FakeSmbd objects of one TempDir share this file. Whichever comes first decides what
        // it contains, and a later one with another original would still run the first. A real
        // copy is needed, because /proc shows the target of a symbolic link and the interpreter of
        // a script as the executable.
        const QString exe = dir.file(QStringLiteral("bin/smbd"));
        if (!QFile::exists(exe)) {
            // Writing a file creates the bin folder, which QFile::copy would not do.
            dir.write(QStringLiteral("bin/.keep"), {});
            QFile::copy(original, exe);
            ::chmod(QFile::encodeName(exe).constData(), 0755);
        }
        process.start(exe, args);
        // The pid is known only once the process has started, and the tests write it into their
        // answers.
        process.waitForStarted();
        // Start times count in clock ticks; be a tick older than the enumeration.
        QThread::msleep(30);
    }
    // Ends a server that the test left running and waits for it, so that no process outlives the
    // test and QProcess is not destroyed while its child runs.
    ~FakeSmbd() {
        process.kill();
        process.waitForFinished(2000);
    }
    // QProcess gives 0 when the process is not running, so the pid has to be read before the end
    // has been noticed.
    qint64 pid() const { return process.processId(); }
};

// Polls until done holds, for up to ten seconds.
template <typename Done> bool eventually(Done done) {
    // done is called at least once and then again every 10 ms. It may have effects, as when it
    // calls endSessions.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 10000)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// The pid is a string in the JSON, as the quotes around %3 show. The first arg() call fills %1 and
// %2 together, and the second fills the marker that is left. There is no hostname field, so such a
// session can be matched by its computer name only.
QByteArray oneSession(qint64 pid, const char* computer, const char* user) {
    return QStringLiteral(
               R"({"sessions":{"1":{"session_id":"1","remote_machine":"%1","username":"%2",)"
               R"("session_dialect":"SMB3_11","server_id":{"pid":"%3"}}}})")
        .arg(QLatin1String(computer), QLatin1String(user))
        .arg(pid)
        .toUtf8();
}

// Moves the calling thread (only) to a network namespace of its own with loopback up.
bool isolateThisThread() {
    // Needs the right to create namespaces, which root normally has. The thread is not moved back
    // afterwards, so this belongs on a thread that ends with the test.
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The structure starts zeroed and the copy leaves out the last byte, so the name stays
    // terminated.
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // A new namespace has its loopback interface down, and nothing could connect to 127.0.0.1. The
    // current flags are read first so that setting IFF_UP keeps the others. If this step fails, up
    // is false and the interface is not changed.
    bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    if (fd >= 0)
        ::close(fd);
    return up;
}

// A file that does not exist counts as 0 lines, which is just what a tool that has not been
// started leaves behind.
int linesIn(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

} // namespace

TEST(LinuxServerService, StatusOfEveryWayTheToolCanFail) {
    TempDir dir;
    struct Case {
        const char* name;
        QString program;
        ServiceStatus expected;
    };
    // "garbage" and "truncated" end with exit code 0, so only their text can give BadOutput. "not
    // root" ends with 1 but must be told from other failures by what it prints. A script that
    // kills itself by a signal is Failed, like one that ends with an error code.
    const Case cases[] = {
        {"absent", dir.file(QStringLiteral("no/such/smbstatus")), ServiceStatus::NotAvailable},
        {"garbage",
         dir.script(QStringLiteral("garbage"),
                    "cat '" + dataFile("smbstatus_garbage.txt").toUtf8() + "'\n"),
         ServiceStatus::BadOutput},
        {"truncated",
         dir.script(QStringLiteral("trunc"),
                    "cat '" + dataFile("smbstatus_truncated.json").toUtf8() + "'\n"),
         ServiceStatus::BadOutput},
        {"not root",
         dir.script(QStringLiteral("nonroot"),
                    "cat '" + dataFile("smbstatus_nonroot.txt").toUtf8() + "'\nexit 1\n"),
         ServiceStatus::NotAllowed},
        {"error exit", dir.script(QStringLiteral("fails"), "echo 'tdb open failed' >&2\nexit 3\n"),
         ServiceStatus::Failed},
        {"crash", dir.script(QStringLiteral("crash"), "kill -SEGV $$\n"), ServiceStatus::Failed},
        {"fine (Samba 4.17)",
         dir.script(QStringLiteral("fine417"),
                    "cat '" + dataFile("smbstatus_sessions_4.17.json").toUtf8() + "'\n"),
         ServiceStatus::Ok},
        {"fine (Samba 4.22)",
         dir.script(QStringLiteral("fine422"),
                    "cat '" + dataFile("smbstatus_sessions_4.22.json").toUtf8() + "'\n"),
         ServiceStatus::Ok},
    };
    for (const Case& c : cases) {
        auto service = serviceWith(c.program);
        const ServerSnapshot snap = service.enumerate();
        EXPECT_EQ(snap.status, c.expected) << c.name << ": " << snap.detail.toStdString();
        // Every failure must come without sessions and with a reason in detail. The two good
        // answers come from different Samba versions and hold three sessions each.
        if (c.expected != ServiceStatus::Ok) {
            EXPECT_TRUE(snap.sessions.empty()) << c.name;
            EXPECT_FALSE(snap.detail.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(snap.sessions.size(), 3u);
        }
    }
}

TEST(LinuxServerService, ASlowToolIsKilledAtTheBound) {
    TempDir dir;
    const QString pidFile = dir.file(QStringLiteral("pid"));
    // exec lets sleep take over the pid that was written, so the pid names the process that has to
    // be killed and not a shell in front of it.
    auto service = serviceWith(
        dir.script(QStringLiteral("slow"), "echo $$ > '" + pidFile.toUtf8() + "'\nexec sleep 30\n"),
        300);
    QElapsedTimer t;
    t.start();
    const ServerSnapshot snap = service.enumerate();
    EXPECT_EQ(snap.status, ServiceStatus::TimedOut);
    // Leaves ample room above the limit of 300 ms but is far from the 30 s the tool would take.
    EXPECT_LT(t.elapsed(), 3000);
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const qint64 pid = f.readAll().trimmed().toLongLong();
    // toLongLong gives 0 for an empty file, and waiting for pid 0 would say nothing about the
    // tool.
    ASSERT_GT(pid, 1);
    EXPECT_TRUE(waitGone(pid, 2000)) << "the slow tool is still running";
}

TEST(LinuxServerService, ConfigurationIsOneArgumentFromTheStore) {
    TempDir dir;
    const QString argsFile = dir.file(QStringLiteral("args"));
    // Records each argument on a line of its own and then prints a valid answer without sessions,
    // so that enumerate() ends with Ok.
    const QString tool = dir.script(QStringLiteral("argtool"),
                                    "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                        argsFile.toUtf8() + "'\necho '{\"sessions\":{}}'\n");
    // Without the quotes QSettings would end the value at the semicolon. The value looks like
    // options and shell commands, so any splitting on its way would show up in the recorded
    // arguments.
    dir.write(QStringLiteral("user.conf"), "[samba]\nConfig=\"-s /tmp/x; rm -rf ~/smb.conf\"\n");
    const QSettings store(dir.file(QStringLiteral("user.conf")), QSettings::IniFormat);
    auto options = LinuxServerService::optionsFromStore(store);
    EXPECT_EQ(options.configFile, QStringLiteral("-s /tmp/x; rm -rf ~/smb.conf"));
    // optionsFromStore supplies the configuration file. The tool is replaced afterwards, and the
    // check for connected clients is switched off because no client is connected here.
    options.smbstatus = tool;
    options.onlyWithClients = false;
    EXPECT_EQ(LinuxServerService(options).enumerate().status, ServiceStatus::Ok);
    EXPECT_EQ(dir.read(QStringLiteral("args")),
              QByteArray("--json\n--configfile=-s /tmp/x; rm -rf ~/smb.conf\n"));

    // Without a setting Samba's own configuration is used.
    const QSettings empty(dir.file(QStringLiteral("none.conf")), QSettings::IniFormat);
    options = LinuxServerService::optionsFromStore(empty);
    EXPECT_TRUE(options.configFile.isEmpty());
    options.smbstatus = tool;
    options.onlyWithClients = false;
    LinuxServerService(options).enumerate();
    // The tool overwrites its record on every run, so this shows the second run alone.
    EXPECT_EQ(dir.read(QStringLiteral("args")), QByteArray("--json\n"));
}

TEST(LinuxServerService, EndSessionsSignalsTheServingSmbdOnce) {
    if (!QFile::exists(QStringLiteral("/bin/bash")))
        GTEST_SKIP() << "needs /bin/bash";
    TempDir dir;
    const QString counter = dir.file(QStringLiteral("terms"));
    // An smbd that counts SIGTERMs instead of ending.
    FakeSmbd smbd(dir, QStringLiteral("/bin/bash"),
                  {QStringLiteral("-c"),
                   QStringLiteral("trap 'echo T >> \"%1\"' TERM; while :; do sleep 0.01; done")
                       .arg(counter)});
    // Written after the process has started, since the answer must carry its real pid.
    dir.write(QStringLiteral("answer.json"), oneSession(smbd.pid(), "10.1.2.3", "alice"));
    auto service =
        serviceWith(dir.script(QStringLiteral("status"),
                               "cat '" + dir.file(QStringLiteral("answer.json")).toUtf8() + "'\n"));
    ASSERT_EQ(service.enumerate().status, ServiceStatus::Ok);
    // The pid is listed because the process passes the checks on its executable name and start
    // time, not just because the answer names it.
    EXPECT_EQ(service.serverPids(QStringLiteral("10.1.2.3"), QStringLiteral("alice")),
              std::vector<int>{int(smbd.pid())});

    // Computer and user must both match. Here the user is wrong and in the next call the computer,
    // so neither finds a session and neither may signal the process. The later count of T lines
    // would show a stray signal.
    EXPECT_EQ(service.endSessions(QStringLiteral("\\\\10.1.2.3"), QStringLiteral("bob")),
              ServiceStatus::Failed);
    EXPECT_EQ(service.endSessions(QStringLiteral("\\\\10.1.2.4"), QStringLiteral("alice")),
              ServiceStatus::Failed);
    // Timer2 fires every 10 ms; only the first firing of a pass signals. The process is still
    // there: the cut is not done yet.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(service.endSessions(QStringLiteral("\\\\10.1.2.3"), QStringLiteral("alice")),
                  ServiceStatus::Pending);
    // bash runs the trap only after its current sleep of 10 ms has ended, so the file needs a
    // moment before it is read.
    QThread::msleep(200);
    // Five calls left one line, so the four later ones sent no signal.
    EXPECT_EQ(dir.read(QStringLiteral("terms")), QByteArray("T\n"));

    // The next enumeration starts a new pass.
    ASSERT_EQ(service.enumerate().status, ServiceStatus::Ok);
    // The result does not matter here; the second T in the file shows that the new pass has
    // signalled once more.
    service.endSessions(QStringLiteral("\\\\10.1.2.3"), QStringLiteral("alice"));
    QThread::msleep(200);
    EXPECT_EQ(dir.read(QStringLiteral("terms")), QByteArray("T\nT\n"));
}

TEST(LinuxServerService, TheCutRunsOnAThreadOfItsOwnOneRoundAtATime) {
    TempDir dir;
    FakeSmbd smbd(dir, QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    // The session has a computer name as well as a client address, and the calls below use the
    // name.
    dir.write(QStringLiteral("answer.json"),
              QStringLiteral(R"({"sessions":{"1":{"remote_machine":"PC01","username":"alice",)"
                             R"("hostname":"ipv4:10.1.2.3:50000","server_id":{"pid":"%1"}}}})")
                  .arg(smbd.pid())
                  .toUtf8());
    // Every round takes 150 ms; the hook counts rounds and how many run at once.
    struct Rounds {
        std::atomic<int> started{0}, running{0}, most{0};
    };
    // Shared ownership keeps the counters alive for as long as the hook holds them, whichever of
    // the test and the service ends first.
    const auto rounds = std::make_shared<Rounds>();
    LinuxServerService::Options o;
    o.smbstatus = dir.script(QStringLiteral("status"),
                             "cat '" + dir.file(QStringLiteral("answer.json")).toUtf8() + "'\n");
    o.onlyWithClients = false;
    o.recutRoundStarting = [rounds] {
        ++rounds->started;
        const int now = ++rounds->running;
        // Raises most to now without losing an update from another thread. A failed exchange loads
        // the current value into the local most, and the loop ends when that is already as high.
        // With most 1 and now 2 it stores 2; had another round stored 2 meanwhile, it would stop.
        for (int most = rounds->most; now > most && !rounds->most.compare_exchange_weak(most, now);)
            ;
        QThread::msleep(150);
        --rounds->running;
    };
    // Held by pointer so that the test can destroy the service at a chosen moment and look at the
    // counters afterwards.
    auto service = std::make_unique<LinuxServerService>(o);
    ASSERT_EQ(service->enumerate().status, ServiceStatus::Ok);

    // Timer2's pace for 600 ms: each call returns at once, the rounds are merged.
    QElapsedTimer clock;
    clock.start();
    qint64 slowest = 0;
    int calls = 0;
    while (clock.elapsed() < 600) {
        QElapsedTimer call;
        call.start();
        // Ending until the slowed round has signalled it and it is gone, done after.
        const ServiceStatus st =
            service->endSessions(QStringLiteral("\\\\PC01"), QStringLiteral("alice"));
        EXPECT_TRUE(st == ServiceStatus::Pending || st == ServiceStatus::Ok) << int(st);
        // Keeps the longest single call. A call that waited for a round would take up to 150 ms
        // and break the bound of 50 ms below.
        slowest = std::max(slowest, call.elapsed());
        ++calls;
        QThread::msleep(10);
    }
    EXPECT_LT(slowest, 50) << "a call waited for a round";
    EXPECT_GE(calls, 30);
    // Rounds of 150 ms that follow one another fit about four times into 600 ms. Two to six are
    // accepted, while the calls number at least 30.
    EXPECT_GE(rounds->started.load(), 2);
    EXPECT_LE(rounds->started.load(), 6) << "rounds were queued, not merged";
    EXPECT_EQ(rounds->most.load(), 1) << "rounds overlapped";
    // The first round signalled the serving process.
    EXPECT_TRUE(smbd.process.waitForFinished(2000));

    // Destruction waits for the round under way and starts no other.
    service->endSessions(QStringLiteral("\\\\PC01"), QStringLiteral("alice"));
    // The second request comes 20 ms after the first, well within the 150 ms of a round, so
    // destruction can meet a round under way with another one asked for.
    QThread::msleep(20);
    service->endSessions(QStringLiteral("\\\\PC01"), QStringLiteral("alice"));
    service.reset();
    // Read right after reset() has returned: a round still running would show as 1.
    EXPECT_EQ(rounds->running.load(), 0);
    const int afterDestruction = rounds->started.load();
    // Twice the length of a round, enough for a left-over request to show itself as a new start.
    QThread::msleep(300);
    EXPECT_EQ(rounds->started.load(), afterDestruction);
}

TEST(LinuxServerService, SmbstatusStartsOnlyWhileAServerHoldsAConnectionOnSambasPorts) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root (a network namespace of the test's own)";
    TempDir dir;
    const QString starts = dir.file(QStringLiteral("starts"));
    const QString answer = dir.file(QStringLiteral("answer.json"));
    // Pid 4242 exists only in the proc folder of this test. The sessions are counted here and not
    // ended, so no real process of that number is touched.
    dir.write(QStringLiteral("answer.json"), oneSession(4242, "10.1.2.3", "alice"));
    // Each run adds a line to starts, and linesIn(starts) then gives the number of times the tool
    // was run.
    const QString tool =
        dir.script(QStringLiteral("status"),
                   "echo start >> '" + starts.toUtf8() + "'\ncat '" + answer.toUtf8() + "'\n");
    // Makes proc an empty folder, so that "no server" means that no process is listed and not that
    // the folder is missing.
    dir.write(QStringLiteral("proc/.keep"), {});

    // On a thread of its own in a namespace of its own: no other connection can count.
    std::thread worker([&] {
        if (!isolateThisThread()) {
            ADD_FAILURE() << "no network namespace for the test";
            return;
        }
        // Created after the thread has changed its namespace, because a socket belongs to the
        // namespace it is opened in.
        Listener samba, other;
        // samba's port stands in [global] beside a second number, so the whole list has to be
        // read. The port of other stands in a share's section and must not count as one of the
        // server's.
        dir.write(QStringLiteral("smb.conf"),
                  QStringLiteral("[global]\n  smb ports = 4455 %1\n[share]\n  smb ports = %2\n")
                      .arg(samba.port)
                      .arg(other.port)
                      .toUtf8());
        // onlyWithClients keeps its default here, unlike in the other tests, because the check for
        // connections is what this test is about.
        LinuxServerService::Options o;
        o.smbstatus = tool;
        o.configFile = dir.file(QStringLiteral("smb.conf"));
        o.procRoot = dir.file(QStringLiteral("proc"));
        LinuxServerService service(o);
        struct Step {
            const char* what;
            bool server;         // a server process runs (its namespace: this thread's)
            bool connected;      // a connection to Samba's port, served by a child of its own
            bool otherConnected; // a connection to a port of another section
            int starts;          // smbstatus started so far
            std::size_t sessions;
        };
        // starts is a running total over one service object: it goes to 1 when the first client
        // connects, stays there once the client is gone, and reaches 2 when one returns. The
        // sessions must drop to 0 in between, though smbstatus is not asked again.
        const Step steps[] = {
            {"no server, no client", false, false, false, 0, 0},
            {"no server: nothing can serve a connection", false, true, false, 0, 0},
            {"listening only", true, false, false, 0, 0},
            {"a connection on a port that is not Samba's", true, false, true, 0, 0},
            {"a client connected", true, true, false, 1, 1},
            {"the client gone", true, false, false, 1, 0},
            {"a client again", true, true, true, 2, 1},
        };
        for (const Step& step : steps) {
            // Each step builds its process folder anew, so no child or command line is left over
            // from the step before.
            zw::test::removeFakeProcess(dir, 4242);
            if (step.server) {
                // The server gets a child, 4300, only while a client is connected. Its command
                // line holds a NUL between the arguments, so the length 18 is given by hand: 4 for
                // "smbd", 1 for the NUL and 13 for "--configfile=".
                zw::test::writeFakeServer(dir, 4242, 1, 100,
                                          step.connected ? QStringLiteral("4300") : QString());
                // The server smbstatus reports on: started with the same configuration.
                dir.write(QStringLiteral("proc/4242/cmdline"),
                          QByteArray("smbd\0--configfile=", 18) + QFile::encodeName(o.configFile) +
                              '\0');
            }
            // Declared inside the loop, so the connections stay open during enumerate() and are
            // closed before the next step begins.
            std::unique_ptr<Connection> client, stranger;
            if (step.connected)
                client = std::make_unique<Connection>(samba);
            if (step.otherConnected)
                stranger = std::make_unique<Connection>(other);
            const ServerSnapshot snap = service.enumerate();
            EXPECT_EQ(snap.status, ServiceStatus::Ok) << step.what;
            EXPECT_EQ(snap.sessions.size(), step.sessions) << step.what;
            EXPECT_TRUE(snap.openFiles.empty()) << step.what;
            EXPECT_EQ(linesIn(starts), step.starts) << step.what;
        }

        // A tool that is missing says so, client or not.
        o.smbstatus = dir.file(QStringLiteral("no/such/smbstatus"));
        // The connections of the last step are closed by now, so the missing tool must be reported
        // even when there would be no reason to start it.
        EXPECT_EQ(LinuxServerService(o).enumerate().status, ServiceStatus::NotAvailable);
    });
    // The thread uses dir and the strings by reference, so it has to end before they are
    // destroyed.
    worker.join();
}

TEST(LinuxServerService, EndSessionsEndsARealProcess) {
    TempDir dir;
    FakeSmbd smbd(dir, QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    dir.write(QStringLiteral("answer.json"), oneSession(smbd.pid(), "PC01", "alice"));
    auto service =
        serviceWith(dir.script(QStringLiteral("status"),
                               "cat '" + dir.file(QStringLiteral("answer.json")).toUtf8() + "'\n"));
    ASSERT_EQ(service.enumerate().status, ServiceStatus::Ok);
    // Done only once the process is seen gone; a zombie not yet reaped counts as gone.
    const QString pc01 = QStringLiteral("\\\\PC01"), alice = QStringLiteral("alice");
    // The process may still be ending or be gone already, so both Pending and Ok are right. Failed
    // would mean that no server was found for the session.
    EXPECT_NE(service.endSessions(pc01, alice), ServiceStatus::Failed);
    // QProcess has not collected the child yet, so the poll may well meet a zombie, which has to
    // count as gone.
    EXPECT_TRUE(eventually([&] { return service.endSessions(pc01, alice) == ServiceStatus::Ok; }));
    ASSERT_TRUE(smbd.process.waitForFinished(2000));
    // CrashExit is how QProcess reports an end by signal, so sleep did not simply run out.
    EXPECT_EQ(smbd.process.exitStatus(), QProcess::CrashExit);
    // The enumeration's record still holds the session, so asking again for a finished cut gives
    // Ok and not Failed.
    EXPECT_EQ(service.endSessions(pc01, alice), ServiceStatus::Ok);
}

TEST(LinuxServerService, ASessionWithoutANameIsCutByItsAddress) {
    TempDir dir;
    FakeSmbd smbd(dir, QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    // remote_machine is empty and hostname carries protocol, address and port, from which the name
    // for the cut has to come.
    dir.write(QStringLiteral("answer.json"),
              QStringLiteral(R"({"sessions":{"1":{"remote_machine":"","username":"alice",)"
                             R"("hostname":"ipv4:10.1.2.3:50000","server_id":{"pid":"%1"}}}})")
                  .arg(smbd.pid())
                  .toUtf8());
    auto service =
        serviceWith(dir.script(QStringLiteral("status"),
                               "cat '" + dir.file(QStringLiteral("answer.json")).toUtf8() + "'\n"));
    const ServerSnapshot snap = service.enumerate();
    ASSERT_EQ(snap.status, ServiceStatus::Ok);
    ASSERT_EQ(snap.sessions.size(), 1u);
    EXPECT_EQ(cutName(snap.sessions[0]), QStringLiteral("10.1.2.3"));
    // Nothing follows the backslashes. An empty name must not match the session's empty
    // remote_machine, or the cut would hit clients that nobody named.
    EXPECT_EQ(service.endSessions(QStringLiteral("\\\\"), QStringLiteral("alice")),
              ServiceStatus::Failed);
    const QString client = QStringLiteral("\\\\10.1.2.3"), alice = QStringLiteral("alice");
    EXPECT_TRUE(
        eventually([&] { return service.endSessions(client, alice) == ServiceStatus::Ok; }));
    ASSERT_TRUE(smbd.process.waitForFinished(2000));
}

TEST(LinuxServerService, ARenamedFieldFailsTheEnumerationAndNamesTheField) {
    TempDir dir;
    auto service = serviceWith(
        dir.script(QStringLiteral("renamed"),
                   "cat '" + dataFile("smbstatus_renamed_username.json").toUtf8() + "'\n"));
    // The tool itself succeeds and prints JSON, so BadOutput comes from the field that is missing
    // under its expected name. The detail must give that name in quotes, so that a change in
    // smbstatus can be recognised from the message.
    const ServerSnapshot snap = service.enumerate();
    EXPECT_EQ(snap.status, ServiceStatus::BadOutput);
    EXPECT_TRUE(snap.sessions.empty());
    EXPECT_TRUE(snap.detail.contains(QLatin1String("\"username\""))) << snap.detail.toStdString();
}

TEST(LinuxServerService, NeverSignalsAProcessThatIsNotTheServer) {
    TempDir dir;
    // A process that is not smbd, named by the answer.
    QProcess other;
    other.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(other.waitForStarted());
    // Makes this process older than the enumeration, so its start time cannot be what rules it
    // out; only the name of its executable can.
    QThread::msleep(30);
    // And an smbd that starts only after the enumeration began: the pid was reused.
    const QString pidFile = dir.file(QStringLiteral("late.pid"));
    dir.write(QStringLiteral("bin/.keep"), {});
    QFile::copy(QStringLiteral("/bin/sleep"), dir.file(QStringLiteral("bin/smbd")));
    ::chmod(QFile::encodeName(dir.file(QStringLiteral("bin/smbd"))).constData(), 0755);
    // The script starts the smbd copy in the background and puts its pid, taken from $!, into the
    // answer through %s. The copy's input and output go to /dev/null, because otherwise it would
    // hold the tool's output pipe open for 30 s and the end of the answer would not be seen. PC01
    // gets this late process, PC02 the plain sleep.
    const QByteArray body =
        "'" + dir.file(QStringLiteral("bin/smbd")).toUtf8() +
        "' 30 </dev/null >/dev/null 2>&1 &\n"
        "late=$!\necho $late > '" +
        pidFile.toUtf8() +
        "'\n"
        "printf "
        "'{\"sessions\":{\"1\":{\"remote_machine\":\"PC01\",\"username\":\"alice\",\"server_id\":{"
        "\"pid\":\"%s\"}},"
        "\"2\":{\"remote_machine\":\"PC02\",\"username\":\"bob\",\"server_id\":{\"pid\":\"" +
        QByteArray::number(other.processId()) + "\"}}}}' $late\n";
    auto service = serviceWith(dir.script(QStringLiteral("status"), body));
    const ServerSnapshot snap = service.enumerate();
    ASSERT_EQ(snap.status, ServiceStatus::Ok);
    // Both sessions are still listed: a process that fails the checks limits what can be ended,
    // not what is shown.
    ASSERT_EQ(snap.sessions.size(), 2u);
    QFile f(pidFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const qint64 late = f.readAll().trimmed().toLongLong();
    // The pid is used for a kill at the end, so a file that could not be read as a number must
    // stop the test here.
    ASSERT_GT(late, 1);

    // The first is refused for its start time, although its executable has the right name, and the
    // second for its executable, although it is old enough.
    EXPECT_TRUE(service.serverPids(QStringLiteral("PC01"), QStringLiteral("alice")).empty());
    EXPECT_TRUE(service.serverPids(QStringLiteral("PC02"), QStringLiteral("bob")).empty());
    EXPECT_EQ(service.endSessions(QStringLiteral("\\\\PC01"), QStringLiteral("alice")),
              ServiceStatus::Failed);
    EXPECT_EQ(service.endSessions(QStringLiteral("\\\\PC02"), QStringLiteral("bob")),
              ServiceStatus::Failed);
    // Gives a signal sent by mistake time to take effect before both processes are checked.
    QThread::msleep(100);
    EXPECT_FALSE(processGone(late));
    EXPECT_EQ(other.state(), QProcess::Running);
    ::kill(pid_t(late), SIGKILL);
    other.kill();
    other.waitForFinished();
}

TEST(LinuxServerService, AFailedEnumerationForgetsTheServers) {
    TempDir dir;
    FakeSmbd smbd(dir, QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    dir.write(QStringLiteral("answer.json"), oneSession(smbd.pid(), "PC01", "alice"));
    const QString answer = dir.file(QStringLiteral("answer.json"));
    // With the answer file gone, cat fails and the script ends with 1, so the same service sees
    // one good and then one failed enumeration.
    auto service = serviceWith(
        dir.script(QStringLiteral("status"), "cat '" + answer.toUtf8() + "' || exit 1\n"));
    ASSERT_EQ(service.enumerate().status, ServiceStatus::Ok);
    QFile::remove(answer);
    EXPECT_EQ(service.enumerate().status, ServiceStatus::Failed);
    // The process is still running and matched a moment ago, but a failed enumeration must not
    // leave old pids behind that could be signalled.
    EXPECT_EQ(service.endSessions(QStringLiteral("\\\\PC01"), QStringLiteral("alice")),
              ServiceStatus::Failed);
    EXPECT_EQ(smbd.process.state(), QProcess::Running);
}

TEST(ServerProcess, StartTimesAndExecutableOfThisProcess) {
    const int self = int(::getpid());
    const auto started = processStartTicks(QStringLiteral("/proc"), self);
    ASSERT_TRUE(started);
    // Both values are clock ticks since boot, so this process cannot have started later than now.
    EXPECT_LE(*started, bootTicksNow());
    EXPECT_FALSE(runsExecutable(QStringLiteral("/proc"), self, QStringLiteral("smbd")));
    // The time limit lies 100 ticks ahead, so the start time passes and only the executable's name
    // can be the reason for refusal.
    EXPECT_FALSE(ServerProcess::open(self, bootTicksNow() + 100, QStringLiteral("smbd")));
    // Zero and negative numbers name no single process, and kill() would take them as process
    // groups, so open() must refuse them.
    EXPECT_FALSE(ServerProcess::open(0, bootTicksNow(), QStringLiteral("smbd")));
    EXPECT_FALSE(ServerProcess::open(-5, bootTicksNow(), QStringLiteral("smbd")));
}
