// The built program, started as a user would start it.
#include "ProgramRunner.h"
#include "support/TempDir.h"
#include "support/ToolsNetns.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace zw::test;

namespace {

// The program's watch looks up the names of the connections it lists: run where root can, in
// a network namespace of its own (loopback only, down), so that no test asks the machine's
// network anything.
const bool ownNetwork = zw::test::isolateNetwork();

const QString Title = QStringLiteral("Zelk_PC監視2 v1.33");

QStringList logFiles(const TempDir& dir) {
    return QDir(dir.file("logs")).entryList({"*.txt"}, QDir::Files, QDir::Name);
}

// Files for another system's loader (a common-controls manifest) have no place here.
QStringList manifests(const QString& dataDir) {
    return QDir(dataDir).entryList({"*.MANIFEST", "*.manifest"}, QDir::Files | QDir::Hidden);
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (condition())
            return true;
        QThread::msleep(50);
    }
    return condition();
}

} // namespace

TEST(Program, HelpVersionAndBadOptions) {
    auto [helpCode, help] = runToEnd({"--help"});
    EXPECT_EQ(helpCode, 0);
    EXPECT_TRUE(help.contains("--headless"));
    EXPECT_TRUE(help.contains("--data-dir"));
    auto [versionCode, version] = runToEnd({"--version"});
    EXPECT_EQ(versionCode, 0);
    EXPECT_TRUE(version.startsWith("zelkwatch 1.3.3"));
    EXPECT_EQ(runToEnd({"--no-such-option"}).first, 2);
    EXPECT_EQ(runToEnd({"--print", "nonsense"}).first, 2);
}

TEST(Program, PrintsInterfacesWithCounters) {
    auto [code, out] = runToEnd({"--print", "interfaces"});
    ASSERT_EQ(code, 0);
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    const QStringList first = lines.first().split('\t');
    ASSERT_EQ(first.size(), 3);
    EXPECT_EQ(first[0], "0: lo");
    bool ok = false;
    first[1].toULongLong(&ok);
    EXPECT_TRUE(ok);
}

TEST(Program, HeadlessRunsTheWatchAndSavesTheLogOnSigterm) {
    TempDir dir;
    ProgramRunner p({"--headless", "--data-dir", dir.path()});
    ASSERT_TRUE(p.waitForOutput("監視を開始しました。システム起動の経過時間 ", 10000))
        << p.errors().toStdString();
    EXPECT_FALSE(p.waitForExit(1500)); // it keeps watching until told to stop
    p.terminate();
    ASSERT_TRUE(p.waitForExit(10000));
    EXPECT_FALSE(p.crashed());
    EXPECT_EQ(p.exitCode(), 0);
    const QStringList lines = p.output().split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(Title));
    // "[YYYY/MM/DD HH:MM:SS]  監視を開始しました。システム起動の経過時間 h:mm:ss", hours whole.
    EXPECT_TRUE(lines[1].contains(QRegularExpression(
        R"(^\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\]  監視を開始しました。システム起動の経過時間 \d{2,}:[0-5]\d:[0-5]\d$)")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines.last().contains(
        QRegularExpression(R"(^\[\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\]  システムが終了されました。$)")))
        << lines.last().toStdString();
    // logflag defaults to 1: the whole log went to the day's first file.
    ASSERT_EQ(logFiles(dir).size(), 1);
    const QByteArray saved = dir.read("logs/" + logFiles(dir).first());
    EXPECT_TRUE(saved.startsWith(Title.toUtf8()));
    EXPECT_TRUE(saved.endsWith("]  システムが終了されました。\r\n"));
    EXPECT_EQ(manifests(dir.path()), QStringList());
}

TEST(Program, HeadlessWithoutAutoSaveWritesNoLog) {
    TempDir dir;
    dir.write("setting.ini", "[main]\r\ntime=10\r\nstart=0\r\nlogflag=0\r\n");
    ProgramRunner p({"--headless", "--data-dir", dir.path()});
    ASSERT_TRUE(p.waitForOutput(Title, 10000));
    p.terminate();
    ASSERT_TRUE(p.waitForExit(10000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_FALSE(p.output().contains("監視を開始しました。"));
    EXPECT_TRUE(logFiles(dir).isEmpty());
}

TEST(Program, WindowRunsWithoutRestartingThenSecondCopyHandsOver) {
    TempDir dir;
    const QString data = dir.path();
    // First start in a new data folder: the copy that was started is the one that runs,
    // and it writes nothing but its own files.
    ProgramRunner first({"--data-dir", data});
    ASSERT_TRUE(
        waitFor([&] { return dir.exists("setting.ini") && dir.exists("pcset2.ini"); }, 10000))
        << first.errors().toStdString();
    // Let it get to its single-instance server.
    QThread::msleep(500);
    EXPECT_FALSE(first.waitForExit(500)) << first.errors().toStdString();
    const qint64 running = first.pid();
    EXPECT_EQ(instancesFor(data), QList<qint64>{running});
    EXPECT_EQ(manifests(data), QStringList());

    // Second start: finds the running copy, asks it to show itself, and ends.
    ProgramRunner second({"--data-dir", data});
    ASSERT_TRUE(second.waitForExit(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(instancesFor(data), QList<qint64>{running});

    ::kill(pid_t(running), SIGTERM);
    EXPECT_TRUE(waitFor([&] { return instancesFor(data).isEmpty(); }, 10000));
}

TEST(Program, WindowStartedWhileAHeadlessWatchRunsSaysSoAndFails) {
    TempDir dir;
    dir.write("setting.ini", "[main]\r\ntime=10\r\nstart=0\r\nlogflag=0\r\n");
    ProgramRunner headless({"--headless", "--data-dir", dir.path()});
    ASSERT_TRUE(headless.waitForOutput(Title, 10000)) << headless.errors().toStdString();
    QThread::msleep(300); // its single-instance server listens right after the title line

    // The window copy (offscreen) finds the headless watch: text on standard error,
    // a message box that SIGTERM closes, a non-zero exit code; nothing else starts.
    ProgramRunner window({"--data-dir", dir.path()});
    const QString said = QStringLiteral("ウィンドウのない監視（--headless）がすでに実行中です");
    ASSERT_TRUE(waitFor(
        [&] {
            window.waitForExit(100); // reads what the program wrote meanwhile
            return window.errors().contains(said);
        },
        10000))
        << window.errors().toStdString();
    EXPECT_FALSE(window.waitForExit(500)) << "the message box waits for the user";
    window.terminate();
    ASSERT_TRUE(window.waitForExit(5000));
    EXPECT_FALSE(window.crashed());
    EXPECT_NE(window.exitCode(), 0);
    EXPECT_EQ(manifests(dir.path()), QStringList());

    // The headless watch was neither asked to show anything nor disturbed.
    EXPECT_FALSE(headless.waitForExit(300));
    headless.terminate();
    ASSERT_TRUE(headless.waitForExit(10000));
    EXPECT_EQ(headless.exitCode(), 0);
}

TEST(Program, BadSettingsFileIsKeptAndTheWatchStillRuns) {
    TempDir dir;
    QByteArray junk(4096, '\0');
    for (auto& b : junk)
        b = char(QRandomGenerator::global()->bounded(256));
    junk.replace("[", "(");
    dir.write("setting.ini", junk);
    dir.write("pcset.ini", "\"OK\"\r\n\"" + QByteArray(1024 * 1024, 'x') + "\"\r\n");
    ProgramRunner p({"--headless", "--data-dir", dir.path()});
    ASSERT_TRUE(p.waitForOutput(Title, 10000));
    QThread::msleep(300);
    p.terminate();
    ASSERT_TRUE(p.waitForExit(10000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(p.errors().contains("読み込みエラー"));
    EXPECT_EQ(dir.read("setting.ini"), junk);
    EXPECT_EQ(dir.read("pcset.ini").size(), 1024 * 1024 + 10);
}

TEST(Program, ReadOnlyDataFolderNeitherRestartsNorCrashes) {
    if (!isRoot())
        GTEST_SKIP() << "needs root to make a read-only bind mount";
    TempDir dir;
    const QString data = dir.file("ro");
    QDir().mkpath(data);
    if (!run("mount", {"--bind", data, data}) || !run("mount", {"-o", "remount,ro,bind", data}))
        GTEST_SKIP() << "bind mounts are not allowed here";
    struct Unmount {
        QString path;
        ~Unmount() { run("umount", {path}); }
    } unmount{data};

    ProgramRunner gui({"--data-dir", data});
    // Nothing can be written, and it runs on all the same.
    EXPECT_FALSE(gui.waitForExit(3000));
    EXPECT_EQ(manifests(data), QStringList());
    gui.terminate();
    ASSERT_TRUE(gui.waitForExit(10000));
    EXPECT_EQ(gui.exitCode(), 0);

    ProgramRunner headless({"--headless", "--data-dir", data});
    ASSERT_TRUE(headless.waitForOutput("監視を開始しました。", 10000)); // defaults in memory
    headless.terminate();
    ASSERT_TRUE(headless.waitForExit(10000));
    EXPECT_EQ(headless.exitCode(), 0);
}

TEST(Program, InterfacesOfANetworkNamespace) {
    if (!isRoot())
        GTEST_SKIP() << "needs root to create a network namespace";
    const QString ns = QStringLiteral("zwif%1").arg(getpid());
    const QString hostSide = QStringLiteral("zwh%1").arg(getpid() % 100000);
    if (!run("ip", {"netns", "add", ns}))
        GTEST_SKIP() << "network namespaces are not available";
    struct Cleanup {
        QString ns, link;
        ~Cleanup() {
            run("ip", {"link", "del", link});
            run("ip", {"netns", "del", ns});
        }
    } cleanup{ns, hostSide};
    ASSERT_TRUE(run(
        "ip", {"link", "add", hostSide, "type", "veth", "peer", "name", "zwpeer", "netns", ns}));
    ASSERT_TRUE(run("ip", {"addr", "add", "10.213.77.1/30", "dev", hostSide}));
    ASSERT_TRUE(run("ip", {"link", "set", hostSide, "up"}));
    ASSERT_TRUE(run("ip", {"-n", ns, "addr", "add", "10.213.77.2/30", "dev", "zwpeer"}));
    ASSERT_TRUE(run("ip", {"-n", ns, "link", "set", "zwpeer", "up"}));

    auto list = [&] {
        auto [code, out] = runToEnd({"--print", "interfaces"}, 15000, "ip", {"netns", "exec", ns});
        EXPECT_EQ(code, 0);
        return out.split('\n', Qt::SkipEmptyParts);
    };
    const QStringList before = list();
    ASSERT_EQ(before.size(), 2) << before.join('|').toStdString();
    EXPECT_TRUE(before[0].startsWith("0: lo\t"));
    EXPECT_TRUE(before[1].startsWith("1: zwpeer\t"));

    // Traffic towards the namespace's host shows in its receive counter.
    QUdpSocket udp;
    for (int i = 0; i < 20; ++i)
        udp.writeDatagram(QByteArray(500, 'z'), QHostAddress("10.213.77.2"), 9);
    QThread::msleep(300);
    const QStringList after = list();
    ASSERT_EQ(after.size(), 2);
    EXPECT_GT(after[1].split('\t')[1].toULongLong(), before[1].split('\t')[1].toULongLong());
}
