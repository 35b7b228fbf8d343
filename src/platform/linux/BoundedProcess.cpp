/*
 * Runs one child process to its end on the calling thread, under one deadline and a cap on its
 * output. After the start, a loop drains both output channels and waits briefly, until the child
 * ends, the deadline passes or the output is too long. Then either the remaining output is
 * collected or the child is killed, and the outcome is set to match.
 */
#include "BoundedProcess.h"

#include <QDeadlineTimer>
#include <QProcess>

namespace zw::platform {
namespace {

// How long a killed child is given to be reaped.
constexpr int ReapMs = 2000;
// The longest single wait for output, so the bounds are checked often enough.
constexpr qint64 PollMs = 100;

// The size is checked before the read, so err can pass keep by the length of one read. After that
// the bytes are still read, so they do not pile up in the QProcess buffer.
void keepError(QProcess& p, QByteArray& err, qint64 keep) {
    if (err.size() < keep)
        err += p.readAllStandardError();
    else
        p.readAllStandardError();
}

} // namespace

ProcessResult runBounded(const ProcessRequest& request) {
    ProcessResult r;
    QProcess p;
    p.setProgram(request.program);
    p.setArguments(request.arguments);
    if (!request.input)
        p.setStandardInputFile(QProcess::nullDevice());
    p.setProcessChannelMode(request.mergeChannels ? QProcess::MergedChannels
                                                  : QProcess::SeparateChannels);
    // Set before the start, so start-up time counts too; at least 1 ms, since QDeadlineTimer takes
    // -1 as never expiring.
    const QDeadlineTimer deadline(qMax(request.timeoutMs, 1));
    p.start();
    if (!p.waitForStarted(int(qMax<qint64>(1, deadline.remainingTime())))) {
        r.outcome = ProcessResult::Outcome::NotStarted;
        r.error = p.errorString();
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(ReapMs);
        }
        return r;
    }
    if (request.input) {
        p.write(*request.input);
        p.closeWriteChannel();
    }
    const auto tooLong = [&] {
        return request.outputLimit >= 0 && r.out.size() > request.outputLimit;
    };
    bool timedOut = false;
    for (;;) {
        r.out += p.readAllStandardOutput();
        keepError(p, r.err, request.errorKeep);
        if (tooLong() || p.state() == QProcess::NotRunning)
            break;
        if (deadline.hasExpired()) {
            timedOut = true;
            break;
        }
        // With 730 ms left this waits at most 100, with 40 left at most 40.
        p.waitForReadyRead(int(qBound<qint64>(qint64(1), deadline.remainingTime(), PollMs)));
    }
    if (!timedOut && !tooLong()) {
        p.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())));
        // This read can itself cross the limit, so tooLong() is asked again below.
        r.out += p.readAllStandardOutput();
        keepError(p, r.err, request.errorKeep);
        timedOut = p.state() != QProcess::NotRunning;
    }
    if (timedOut || tooLong()) {
        r.outcome =
            timedOut ? ProcessResult::Outcome::TimedOut : ProcessResult::Outcome::OutputTooLong;
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(ReapMs);
        }
        r.out.clear();
        return r;
    }
    if (p.exitStatus() != QProcess::NormalExit) {
        r.outcome = ProcessResult::Outcome::Crashed;
        return r;
    }
    r.outcome = ProcessResult::Outcome::Exited;
    r.exitCode = p.exitCode();
    return r;
}

} // namespace zw::platform
