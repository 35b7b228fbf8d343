// Other local users against a watch run as root: strangers listening where the instance
// socket could be, data folders that are not root's own, and a disk that is full.
#include "ProgramRunner.h"
#include "log/EventLog.h"
#include "support/TempDir.h"
#include "support/ToolsNetns.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zw::test;

namespace {

// The program's watch looks up the names of the connections it lists: run where root can, in
// a network namespace of its own (loopback only, down), so that no test asks the machine's
// network anything.
const bool ownNetwork = zw::test::isolateNetwork();

struct Nobody {
    uid_t uid;
    gid_t gid;
};

std::optional<Nobody> nobody() {
    const passwd* pw = ::getpwnam("nobody");
    if (!pw)
        return std::nullopt;
    return Nobody{pw->pw_uid, pw->pw_gid};
}

// A process of user nobody that answers "ok" to whatever connects at path, as a running
// copy would. bindFirst: the socket file is made while still root (for folders nobody
// cannot write), and the user is dropped before listen, which is the identity a
// connecting peer sees. Killed with the object.
class StrangerListener {
public:
    StrangerListener(const QString& path, Nobody who, bool bindFirst) {
        const QByteArray p = QFile::encodeName(path);
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, p.constData(), sizeof a.sun_path - 1);
        auto bindIt = [&] {
            ::unlink(p.constData());
            return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                   ::chmod(p.constData(), 0777) == 0;
        };
        if (bindFirst && !bindIt())
            ::_exit(2);
        if (::setgroups(0, nullptr) != 0 || ::setgid(who.gid) != 0 || ::setuid(who.uid) != 0)
            ::_exit(3);
        if (!bindFirst && !bindIt())
            ::_exit(4);
        if (::listen(fd, 8) != 0)
            ::_exit(5);
        for (;;) {
            const int c = ::accept(fd, nullptr, nullptr);
            if (c < 0)
                continue;
            char buf[16];
            (void)!::read(c, buf, sizeof buf);
            (void)!::write(c, "ok\n", 3);
            ::close(c);
        }
    }
    ~StrangerListener() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // False when the child has already ended (it could not listen there).
    bool listening() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

QString instanceHash(const QString& dataDir) {
    const QByteArray key = QDir(dataDir).canonicalPath().toUtf8();
    return QString::fromLatin1(
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(16));
}

bool chownTo(const QString& path, Nobody who) {
    return ::chown(QFile::encodeName(path).constData(), who.uid, who.gid) == 0;
}

} // namespace

TEST(HostileNeighbours, StrangersAtEveryInstanceSocketPlaceDoNotStopRoot) {
    const auto who = nobody();
    if (!isRoot() || !who)
        GTEST_SKIP() << "needs root and the user nobody";
    TempDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    const QString data = dir.file("data");
    const QString tmp = dir.file("tmp");     // TMPDIR: anyone may write, as in /tmp
    const QString runtime = dir.file("xdg"); // an XDG_RUNTIME_DIR that is nobody's
    QDir().mkpath(data);
    QDir().mkpath(tmp);
    QDir().mkpath(runtime);
    ::chmod(QFile::encodeName(tmp).constData(), 01777);
    ::chmod(QFile::encodeName(runtime).constData(), 0700);
    ASSERT_TRUE(chownTo(runtime, *who));
    const QString name = QStringLiteral("zelkwatch-") + instanceHash(data);
    const QString oldName = QStringLiteral("zelkwatch-0-") + instanceHash(data);
    // A folder a non-root copy would use, made first by the stranger.
    QDir().mkpath(tmp + "/zelkwatch-0");
    ASSERT_TRUE(chownTo(tmp + "/zelkwatch-0", *who));
    ::mkdir("/run/zelkwatch", 0700);
    ::chmod("/run/zelkwatch", 0700);

    std::vector<std::unique_ptr<StrangerListener>> strangers;
    strangers.push_back(std::make_unique<StrangerListener>(runtime + "/" + name, *who, false));
    strangers.push_back(std::make_unique<StrangerListener>(tmp + "/" + oldName, *who, false));
    strangers.push_back(
        std::make_unique<StrangerListener>(tmp + "/zelkwatch-0/" + name, *who, false));
    strangers.push_back(std::make_unique<StrangerListener>("/tmp/" + oldName, *who, false));
    // The very socket root uses, answered by a process that is no longer root.
    strangers.push_back(std::make_unique<StrangerListener>("/run/zelkwatch/" + name, *who, true));
    struct RemoveAfter {
        QStringList paths;
        ~RemoveAfter() {
            for (const QString& p : paths)
                QFile::remove(p);
        }
    } cleanup{{"/tmp/" + oldName, "/run/zelkwatch/" + name}};
    ::usleep(300 * 1000);
    for (const auto& s : strangers)
        ASSERT_TRUE(s->listening());

    auto env = ProgramRunner::defaultEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("TMPDIR", tmp);
    ProgramRunner p({"--headless", "--data-dir", data}, env);
    ASSERT_TRUE(p.waitForOutput("監視を開始しました。", 15000)) << p.errors().toStdString();
    EXPECT_FALSE(p.waitForExit(1500)) << p.errors().toStdString();
    EXPECT_FALSE(p.errors().contains("already runs"));
    // Its own socket, in root's private folder, answers a second copy of root.
    ProgramRunner second({"--headless", "--data-dir", data}, env);
    ASSERT_TRUE(second.waitForExit(15000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.errors().contains("already runs")) << second.errors().toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForExit(10000));
    EXPECT_EQ(p.exitCode(), 0);
}

TEST(HostileNeighbours, RootRefusesDataFoldersOfOthers) {
    const auto who = nobody();
    if (!isRoot() || !who)
        GTEST_SKIP() << "needs root and the user nobody";
    struct Case {
        const char* what;
        const char* folder; // the folder that is unsafe: "" for the data folder, "logs"
        mode_t mode;
        bool ownedByNobody;
    };
    const Case cases[] = {
        {"data folder of another user", "", 0755, true},
        {"data folder writable by all", "", 0777, false},
        {"logs of another user", "logs", 0755, true},
        {"logs writable by all", "logs", 0777, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const QString data = dir.file("data");
        const QString bad = c.folder[0] ? data + "/" + c.folder : data;
        QDir().mkpath(bad);
        ::chmod(QFile::encodeName(bad).constData(), c.mode);
        if (c.ownedByNobody) {
            ASSERT_TRUE(chownTo(bad, *who));
        }
        ProgramRunner p({"--headless", "--data-dir", data});
        ASSERT_TRUE(p.waitForExit(15000));
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(p.errors().contains("Refusing the data folder: " + bad))
            << p.errors().toStdString();
        EXPECT_FALSE(QFile::exists(data + "/setting.ini"));
    }
}

TEST(HostileNeighbours, RootFilesAreForRootOnly) {
    if (!isRoot())
        GTEST_SKIP() << "needs root";
    TempDir dir;
    ProgramRunner p({"--headless", "--data-dir", dir.path()});
    ASSERT_TRUE(p.waitForOutput("監視を開始しました。", 15000)) << p.errors().toStdString();
    p.terminate();
    ASSERT_TRUE(p.waitForExit(10000));
    const QStringList logs = QDir(dir.file("logs")).entryList({"*.txt"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    for (const QString& f : {dir.file("logs/" + logs.first()), dir.file("setting.ini"),
                             dir.file("pcset.ini"), dir.file("logs")}) {
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(f).constData(), &st), 0) << f.toStdString();
        EXPECT_EQ(st.st_mode & 077, 0u) << f.toStdString();
    }
}

// In a child with a mount namespace of its own, the log folder is a tmpfs of a few pages
// that is filled up. Returns the child's findings as an exit code: 0 when all held.
int fullDiskChild(const QString& data) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr))
        return 10;
    const QString logs = data + "/logs";
    QDir().mkpath(logs);
    if (::mount("tmpfs", QFile::encodeName(logs).constData(), "tmpfs", 0, "size=64k") != 0)
        return 11;
    {
        QFile filler(logs + "/filler");
        if (!filler.open(QIODevice::WriteOnly))
            return 12;
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    int said = 0;
    zw::log::EventLog log(QStringLiteral("title"), logs);
    QObject::connect(&log, &zw::log::EventLog::saveFailed, [&said](const QString&) { ++said; });
    log.addTitleLine();
    for (int i = 0; i < zw::log::LogLineLimit + 5; ++i)
        log.AddLogLine(QStringLiteral("line %1 with some text to fill the page").arg(i));
    const int before = int(log.lines().size());
    log.CheckLogOverflow(true);
    log.CheckLogOverflow(true);
    if (!log.SaveLogFile().isEmpty())
        return 13; // the disk is full: no save can succeed
    if (said != 1)
        return 14; // said once, not at each try
    if (int(log.lines().size()) != before)
        return 15; // an overflow whose save failed keeps its lines
    if (QDir(logs).entryList(QDir::Files) != QStringList{"filler"})
        return 16; // no empty or half-written file left behind
    QFile::remove(logs + "/filler");
    ::umount(QFile::encodeName(logs).constData());
    log.CheckLogOverflow(true); // room again: saved, then cleared
    log.waitForOverflowSave();
    const QStringList saved = QDir(logs).entryList({"*.txt"}, QDir::Files);
    if (saved.size() != 1)
        return 17;
    QFile f(logs + "/" + saved.first());
    if (!f.open(QIODevice::ReadOnly) || f.readAll().count("\r\n") != before)
        return 18; // every line is in the file
    return int(log.lines().size()) < before ? 0 : 19;
}

TEST(HostileNeighbours, FullDiskLosesNoLineAndLeavesNoFile) {
    if (!isRoot())
        GTEST_SKIP() << "needs root to mount a tmpfs in a mount namespace";
    TempDir dir;
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(fullDiskChild(dir.path()));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10 || WEXITSTATUS(status) == 11)
        GTEST_SKIP() << "mount namespaces or tmpfs mounts are not allowed here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(HostileNeighbours, FullDataFolderSaysSoOnceAndLeavesNoFile) {
    if (!isRoot() || !run("unshare", {"--mount", "true"}))
        GTEST_SKIP() << "needs root and mount namespaces";
    TempDir dir;
    const QString data = dir.file("data");
    QDir().mkpath(data);
    // In a mount namespace of its own: a tmpfs of a few pages, filled up, as the data
    // folder; the watch runs until SIGTERM, which saves the log; then what is left is listed.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=64k,mode=0700 tmpfs \"$1\" || exit 90\n"
        "printf '[main]\\r\\ntime=5\\r\\nstart=1\\r\\nlogflag=1\\r\\n' > \"$1/setting.ini\"\n"
        "printf '\"NG\"\\r\\n' > \"$1/pcset.ini\"; printf '\"NG\"\\r\\n' > \"$1/pcset2.ini\"\n"
        "head -c 1000000 /dev/zero > \"$1/filler\" 2>/dev/null\n"
        "timeout --preserve-status -s TERM 8 \"$2\" --headless --data-dir \"$1\"\n"
        "echo \"exit=$?\"\n"
        "echo files:; ls -A \"$1/logs\" 2>/dev/null; echo end\n");
    QProcess p;
    p.setProcessEnvironment(ProgramRunner::defaultEnvironment());
    p.start("unshare", {"--mount", "--propagation", "private", "sh", "-c", script, "sh", data,
                        ProgramRunner::binary()});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitCode() == 90)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    EXPECT_TRUE(out.contains("監視を開始しました。")) << out.toStdString();
    EXPECT_TRUE(out.contains("システムが終了されました。")) << out.toStdString();
    EXPECT_TRUE(out.contains("exit=0")) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains("files:\nend")) << out.toStdString(); // no empty log file left
    EXPECT_EQ(err.count("ログを保存できませんでした"), 1) << err.toStdString();
}
