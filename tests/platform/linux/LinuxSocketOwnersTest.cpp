#include "platform/linux/LinuxSocketOwners.h"
#include "platform/linux/LinuxProcessControl.h"
#include "platform/linux/ServerProcess.h"

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace zw::platform;

namespace {

const QString Tree = QStringLiteral(ZW_TEST_DATA_DIR "/proc_owners");

// A /proc of our own that a test can change between calls.
class ProcTree : public ::testing::Test {
protected:
    zw::test::TempDir dir;
    void link(const QString& target, const QString& at) {
        QDir().mkpath(QFileInfo(dir.file(at)).absolutePath());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(dir.file(at)).constData()),
                  0)
            << at.toStdString();
    }
    void socket(std::uint32_t pid, int fd, std::uint64_t inode) {
        link(QStringLiteral("socket:[%1]").arg(inode), QStringLiteral("%1/fd/%2").arg(pid).arg(fd));
    }
    void endProcess(std::uint32_t pid) { QDir(dir.file(QString::number(pid))).removeRecursively(); }
};

} // namespace

TEST(SocketInodeFromLink, OnlySocketLinksGiveAnInode) {
    EXPECT_EQ(socketInodeFromLink("socket:[5001]"), 5001u);
    EXPECT_EQ(socketInodeFromLink("socket:[18446744073709551615]"), 18446744073709551615ull);
    for (const char* bad : {"socket:[]", "socket:[12", "socket:12]", "pipe:[5001]", "/dev/null",
                            "socket:[12a]", "socket:[-1]", "", "socket:[99999999999999999999]"})
        EXPECT_EQ(socketInodeFromLink(bad), std::nullopt) << bad;
}

TEST(LinuxSocketOwners, RecordedTreeGivesOwnersAndLowestPidForSharedSockets) {
    LinuxSocketOwners owners(Tree);
    const auto pids = owners.ownersOf({5001, 5002, 5003, 0, 9999});
    // 5001 is held by both 100 and 200 (inherited over fork): the lower pid owns it.
    EXPECT_EQ(pids, (std::vector<std::uint32_t>{100, 100, 200, 0, 0}));
    EXPECT_EQ(owners.fullScans(), 1);
}

TEST(LinuxSocketOwners, MissingProcRootFindsNobody) {
    LinuxSocketOwners owners(QStringLiteral("/nonexistent/proc"));
    EXPECT_EQ(owners.ownersOf({1, 2}), (std::vector<std::uint32_t>{0, 0}));
}

TEST_F(ProcTree, CacheRescansOnlyForNewInodesOrEndedOwners) {
    socket(10, 3, 1);
    socket(11, 3, 2);
    LinuxSocketOwners owners(dir.path());
    EXPECT_EQ(owners.ownersOf({1, 2}), (std::vector<std::uint32_t>{10, 11}));
    EXPECT_EQ(owners.fullScans(), 1);

    // Same sockets, or fewer: answered from the cache.
    EXPECT_EQ(owners.ownersOf({2, 1}), (std::vector<std::uint32_t>{11, 10}));
    EXPECT_EQ(owners.ownersOf({1}), (std::vector<std::uint32_t>{10}));
    EXPECT_EQ(owners.fullScans(), 1);

    // A new socket: one scan, which also finds the one that left the cache.
    socket(12, 7, 3);
    EXPECT_EQ(owners.ownersOf({1, 2, 3}), (std::vector<std::uint32_t>{10, 11, 12}));
    EXPECT_EQ(owners.fullScans(), 2);

    // A socket nobody we can see holds is not looked for again on every call...
    EXPECT_EQ(owners.ownersOf({1, 2, 3, 77}), (std::vector<std::uint32_t>{10, 11, 12, 0}));
    EXPECT_EQ(owners.ownersOf({1, 2, 3, 77}), (std::vector<std::uint32_t>{10, 11, 12, 0}));
    EXPECT_EQ(owners.fullScans(), 3);

    // ...and an owner that ended hands its socket to whoever still holds it.
    socket(13, 4, 2); // inherited by a child
    endProcess(11);
    EXPECT_EQ(owners.ownersOf({1, 2, 3, 77}), (std::vector<std::uint32_t>{10, 13, 12, 0}));
    EXPECT_EQ(owners.fullScans(), 4);
}

TEST_F(ProcTree, ProcessesWithoutReadableDescriptorsAreSkipped) {
    socket(20, 3, 5);
    QDir().mkpath(dir.file(QStringLiteral("21")));                  // ended: no fd folder
    link(QStringLiteral("socket:[6]"), QStringLiteral("22/fd"));    // fd is not a folder
    link(QStringLiteral("socket:[7]"), QStringLiteral("abc/fd/3")); // not a process
    if (geteuid() != 0) {
        socket(23, 3, 8);
        QFile::setPermissions(dir.file(QStringLiteral("23/fd")), QFileDevice::WriteOwner);
    }
    LinuxSocketOwners owners(dir.path());
    EXPECT_EQ(owners.ownersOf({5, 6, 7}), (std::vector<std::uint32_t>{20, 0, 0}));
}

TEST_F(ProcTree, ManyProcessesAndDescriptors) {
    // A small stand-in for a busy machine: 100 processes of 10 sockets each.
    std::vector<std::uint64_t> inodes;
    for (std::uint32_t pid = 1000; pid < 1100; ++pid)
        for (int fd = 0; fd < 10; ++fd) {
            const std::uint64_t inode = pid * 100 + std::uint64_t(fd);
            socket(pid, fd, inode);
            inodes.push_back(inode);
        }
    LinuxSocketOwners owners(dir.path());
    const auto pids = owners.ownersOf(inodes);
    ASSERT_EQ(pids.size(), inodes.size());
    for (std::size_t i = 0; i < inodes.size(); ++i)
        ASSERT_EQ(pids[i], inodes[i] / 100);
    owners.ownersOf(inodes);
    EXPECT_EQ(owners.fullScans(), 1);
}

TEST(LinuxProcessControl, ProgramPathsFromExeLinks) {
    LinuxProcessControl processes(Tree);
    EXPECT_EQ(processes.executablePath(100), QStringLiteral("/usr/bin/prog with space"));
    EXPECT_EQ(processes.executablePath(200), QStringLiteral("/opt/\"quoted\"/bin/tool"));
    EXPECT_EQ(processes.executablePath(300), std::nullopt); // no exe link: cannot be read
    EXPECT_EQ(processes.executablePath(0), std::nullopt);
    EXPECT_EQ(processes.executablePath(4000000), std::nullopt);
}

TEST_F(ProcTree, ProgramPathWithBytesOutsideUtf8StaysStable) {
    const QByteArray target("/opt/caf\xe9/bin/t\xff\x01ol");
    QDir().mkpath(dir.file(QStringLiteral("5")));
    ASSERT_EQ(::symlink(target.constData(),
                        QFile::encodeName(dir.file(QStringLiteral("5/exe"))).constData()),
              0);
    LinuxProcessControl processes(dir.path());
    const auto path = processes.executablePath(5);
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->startsWith(QStringLiteral("/opt/caf")));
    EXPECT_TRUE(path->endsWith(QStringLiteral("ol")));
    // The same bytes always give the same text, so a later check can compare them.
    EXPECT_EQ(processes.executablePath(5), path);
}

TEST(LinuxProcessControl, OwnProgramPathAndRefusals) {
    LinuxProcessControl processes;
    const auto self = processes.executablePath(std::uint32_t(::getpid()));
    ASSERT_TRUE(self.has_value());
    EXPECT_TRUE(QFileInfo(*self).isExecutable());
    using namespace std::chrono_literals;
    // Never this program itself, never an unknown program, never a pid that runs
    // something else than expected.
    EXPECT_EQ(processes.endProcess(std::uint32_t(::getpid()), *self, 10ms), EndResult::Refused);
    EXPECT_EQ(processes.endProcess(std::uint32_t(::getppid()), QString(), 10ms),
              EndResult::Refused);
    EXPECT_EQ(
        processes.endProcess(std::uint32_t(::getppid()), QStringLiteral("/no/such/program"), 10ms),
        EndResult::Refused);
}

TEST_F(ProcTree, OwnersCarryTheirStartTimeAndAReusedPidIsScannedAgain) {
    auto stat = [&](std::uint32_t pid, std::uint64_t start) {
        // Field 22 is the start time; the command name may hold spaces and parentheses.
        QByteArray line = QByteArray::number(pid) + " (a b) c) S";
        for (int field = 4; field <= 21; ++field)
            line += " 0";
        line += ' ' + QByteArray::number(qulonglong(start)) + " 0 0\n";
        dir.write(QStringLiteral("%1/stat").arg(pid), line);
    };
    socket(30, 3, 1);
    stat(30, 5000);
    LinuxSocketOwners owners(dir.path());
    EXPECT_EQ(owners.owners({1}), (std::vector<SocketOwner>{{30, 5000}}));
    EXPECT_EQ(owners.owners({1}), (std::vector<SocketOwner>{{30, 5000}}));
    EXPECT_EQ(owners.fullScans(), 1);

    // The owner ended and a new process got pid 30: the cache no longer trusts it.
    stat(30, 7000);
    EXPECT_EQ(owners.owners({1}), (std::vector<SocketOwner>{{30, 7000}}));
    EXPECT_EQ(owners.fullScans(), 2);
}

TEST(LinuxProcessControl, EndsOnlyTheProcessThatStartedAtTheGivenTime) {
    LinuxProcessControl processes;
    QProcess child;
    child.start(QStringLiteral("/usr/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(child.waitForStarted());
    const auto pid = std::uint32_t(child.processId());
    const auto start = processStartTicks(QStringLiteral("/proc"), int(pid));
    const auto exe = processes.executablePath(pid);
    ASSERT_TRUE(start && exe);
    using namespace std::chrono_literals;
    // Another start time: the pid was handed on; nothing is sent.
    EXPECT_EQ(processes.endProgram({pid, *start + 1, *exe}, 1000ms), EndResult::Refused);
    EXPECT_FALSE(child.waitForFinished(200));
    EXPECT_EQ(processes.endProgram({1, std::nullopt, QStringLiteral("/sbin/init")}, 10ms),
              EndResult::Refused);
    EXPECT_EQ(processes.endProgram({pid, *start, *exe}, 3000ms), EndResult::Ended);
    EXPECT_TRUE(child.waitForFinished(5000));
}
