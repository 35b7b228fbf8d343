/*
 * Runs small shell scripts through runBounded and checks how a child's end, output, input and
 * limits come back in a ProcessResult. The tests build a ProcessRequest, mostly through shell(),
 * change the fields they are about and compare the outcome and the captured bytes. Limits are
 * tried by time, by size of standard output and by size of standard error: the first two end the
 * run with an outcome of their own and no output, while the third lets the child finish.
 */
#include "platform/linux/BoundedProcess.h"

#include "support/TempDir.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace zw::platform;
using Outcome = ProcessResult::Outcome;
using zw::test::TempDir;

namespace {

// The script is one element of the argument list after -c, so it needs no quoting of its own here.
ProcessRequest shell(const QByteArray& script) {
    ProcessRequest r;
    r.program = QStringLiteral("/bin/sh");
    r.arguments = {QStringLiteral("-c"), QString::fromUtf8(script)};
    return r;
}

} // namespace

TEST(BoundedProcess, ExitCodesAndOutputs) {
    struct Case {
        const char* name;
        QByteArray script;
        bool merge;
        Outcome outcome;
        int exitCode;
        QByteArray out, err;
    };
    // A crash has no exit code, so that row expects -1; $$ is the shell's own pid, so the script
    // kills itself after its echo. In the last row cat returns only at end of file, so "end" shows
    // that a request without input gives the child a closed or empty standard input.
    const Case cases[] = {
        {"success", "echo out; echo err >&2", false, Outcome::Exited, 0, "out\n", "err\n"},
        {"failure", "echo out; echo err >&2; exit 3", false, Outcome::Exited, 3, "out\n", "err\n"},
        {"merged", "echo out; echo err >&2", true, Outcome::Exited, 0, "out\nerr\n", ""},
        {"signal", "echo out; kill -SEGV $$", false, Outcome::Crashed, -1, "out\n", ""},
        {"no stdin", "cat; echo end", false, Outcome::Exited, 0, "end\n", ""},
    };
    for (const Case& c : cases) {
        ProcessRequest request = shell(c.script);
        request.mergeChannels = c.merge;
        const ProcessResult r = runBounded(request);
        EXPECT_EQ(r.outcome, c.outcome) << c.name;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
    }
}

TEST(BoundedProcess, InputReachesTheChildAndIsClosed) {
    ProcessRequest request = shell("cat; echo end");
    // More than a pipe holds, so the run must keep writing while it reads.
    const QByteArray input = QByteArray(256 * 1024, 'x') + "\nこんにちは\n";
    request.input = input;
    const ProcessResult r = runBounded(request);
    EXPECT_EQ(r.outcome, Outcome::Exited);
    // The shell prints "end" only after cat has met end of file, so this also shows that the input
    // was closed after its last byte.
    EXPECT_EQ(r.out, input + "end\n");
}

TEST(BoundedProcess, ATimeOutKillsTheChild) {
    TempDir dir;
    const QString pidFile = dir.file(QStringLiteral("pid"));
    // exec keeps the pid that $$ wrote, so the file names the very process that sleeps.
    ProcessRequest request =
        shell("echo started; echo $$ > '" + pidFile.toUtf8() + "'; exec sleep 60");
    request.timeoutMs = 300;
    QElapsedTimer clock;
    clock.start();
    const ProcessResult r = runBounded(request);
    // Far above the 300 ms limit to allow for a busy machine, yet well below the 60 s the child
    // would sleep.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_EQ(r.outcome, Outcome::TimedOut);
    // "started" was printed before the time ran out, but a timed-out run hands over no partial
    // output.
    EXPECT_TRUE(r.out.isEmpty());
    const long pid = dir.read(QStringLiteral("pid")).trimmed().toLong();
    // A missing or empty file converts to 0, and kill() takes 0 as a whole process group, so the
    // value is checked before it is used.
    ASSERT_GT(pid, 1);
    // Killed and reaped: the pid names no process any more.
    EXPECT_EQ(::kill(pid_t(pid), 0), -1);
    EXPECT_EQ(errno, ESRCH);
}

TEST(BoundedProcess, OutputBeyondTheBoundKillsTheChild) {
    // yes prints without end, so only the bound of 1 MiB or the time limit can stop it. The
    // expected outcome tells which one did.
    ProcessRequest request = shell("exec yes");
    request.outputLimit = 1 << 20;
    request.timeoutMs = 30000;
    QElapsedTimer clock;
    clock.start();
    const ProcessResult r = runBounded(request);
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(r.outcome, Outcome::OutputTooLong);
    EXPECT_TRUE(r.out.isEmpty());

    // Exactly at the bound is still an answer.
    request = shell("head -c 1000 /dev/zero");
    request.outputLimit = 1000;
    const ProcessResult atBound = runBounded(request);
    EXPECT_EQ(atBound.outcome, Outcome::Exited);
    EXPECT_EQ(atBound.out.size(), 1000);
}

TEST(BoundedProcess, StandardErrorIsKeptOnlyUpToItsBound) {
    // What arrives once the bound is reached is read and dropped.
    ProcessRequest request = shell("head -c 8192 /dev/zero >&2; sleep 1; "
                                   "head -c 1000000 /dev/zero >&2; echo done");
    // The first 8192 bytes pass the bound of 4096, and the pause lets them be read before the next
    // million. If those were not drained, head would block on a full pipe and "done" would not
    // come. The kept size may exceed the bound up to the whole first burst, so 4096 to 8192 is
    // accepted.
    request.errorKeep = 4096;
    const ProcessResult r = runBounded(request);
    EXPECT_EQ(r.outcome, Outcome::Exited);
    EXPECT_EQ(r.out, QByteArray("done\n"));
    EXPECT_GE(r.err.size(), 4096);
    EXPECT_LE(r.err.size(), 8192);
}

TEST(BoundedProcess, AMissingProgramDoesNotStart) {
    TempDir dir;
    // One path whose folder does not exist, and one bare name that has to be looked up on the
    // search path.
    for (const QString& program :
         {dir.file(QStringLiteral("none/program")), QStringLiteral("zw-no-such-program-here")}) {
        ProcessRequest request;
        request.program = program;
        const ProcessResult r = runBounded(request);
        EXPECT_EQ(r.outcome, Outcome::NotStarted) << program.toStdString();
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_TRUE(r.out.isEmpty());
    }
}
