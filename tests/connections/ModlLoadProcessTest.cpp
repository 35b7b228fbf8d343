/*
 * Shows how rows of a TCP connection table get the path of the program that owns them, and how
 * such a path becomes a name to show. The first test passes hand-made rows and a fake process
 * table to LookupProcessPaths, which fills ProgramPath in the rows themselves. The second sets a
 * lookup that needs the file to exist beside one that works on the text alone.
 */
#include "connections/ModlLoadProcess.h"
#include "platform/fake/FakeProcessControl.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace zw::connections;

namespace {

// The port is the same in each row, so the rows of a test differ only in state and process id.
TcpConnectionRow row(const char* state, std::uint32_t pid) {
    TcpConnectionRow r;
    r.State = QString::fromLatin1(state);
    r.ProcessId = pid;
    r.LocalPort = 1;
    return r;
}

} // namespace

TEST(LookupProcessPaths, PathsGoToNonListeningRowsOfReadableProcesses) {
    zw::platform::FakeProcessControl processes;
    processes.paths = {{10, QStringLiteral("/usr/bin/curl")},
                       {20, QStringLiteral("/usr/sbin/sshd")}};
    TcpConnectionArray rows = emptyTcpConnections();
    rows[0] = row("5", 10);
    rows[1] = row("2", 20); // listening: never a path
    rows[2] = row("5", 20);
    rows[3] = row("5", 10); // same process twice: same path
    rows[4] = row("5", 30); // cannot be read: stays empty
    rows[5] = row("5", 0);
    // This row would get curl's path like rows 0 and 3, so only the count of 6 passed below keeps
    // it empty.
    rows[6] = row("5", 10); // outside the listed range
    LookupProcessPaths(rows, 6, processes);
    EXPECT_EQ(rows[0].ProgramPath, QStringLiteral("/usr/bin/curl"));
    EXPECT_EQ(rows[1].ProgramPath, QString());
    EXPECT_EQ(rows[2].ProgramPath, QStringLiteral("/usr/sbin/sshd"));
    EXPECT_EQ(rows[3].ProgramPath, QStringLiteral("/usr/bin/curl"));
    EXPECT_EQ(rows[4].ProgramPath, QString());
    EXPECT_EQ(rows[5].ProgramPath, QString());
    EXPECT_EQ(rows[6].ProgramPath, QString());
}

TEST(ProgramNames, FileNamesListedNamesAndNul) {
    zw::test::TempDir dir;
    dir.write(QStringLiteral("my prog \"x\".bin"), "x");
    const QString existing = dir.file(QStringLiteral("my prog \"x\".bin"));
    EXPECT_EQ(GetFileNameFromPath(QString()), QStringLiteral("Unknown"));
    EXPECT_EQ(GetFileNameFromPath(existing), QStringLiteral("my prog \"x\".bin"));
    // A path without a file behind it gives an empty name, while a null path gives "Unknown".
    EXPECT_EQ(GetFileNameFromPath(dir.file(QStringLiteral("deleted"))), QString());
    EXPECT_EQ(GetFileNameFromPath(QStringLiteral("/usr/bin/gone (deleted)")), QString());

    EXPECT_EQ(listedProgramName(QString()), QStringLiteral("Unknown"));
    EXPECT_EQ(listedProgramName(QStringLiteral("/usr/bin/ssh")), QStringLiteral("ssh"));
    EXPECT_EQ(listedProgramName(QStringLiteral("noslash")), QStringLiteral("noslash"));
    EXPECT_EQ(listedProgramName(QStringLiteral("/usr/bin/gone (deleted)")),
              QStringLiteral("gone (deleted)"));

    EXPECT_EQ(TrimAtNull(QStringLiteral("abc")), QStringLiteral("abc"));
    // The explicit length of 5 keeps the NUL and the "cd" after it in the string; without it
    // fromUtf8 would stop at the NUL and nothing would be left to trim.
    EXPECT_EQ(TrimAtNull(QString::fromUtf8("ab\0cd", 5)), QStringLiteral("ab"));
    EXPECT_EQ(TrimAtNull(QString::fromUtf8("\0", 1)), QString());
    EXPECT_EQ(TrimAtNull(QString()), QString());
}
