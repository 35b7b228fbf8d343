#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace zw::platform {

// A program to run to its end within bounds.
struct ProcessRequest {
    QString program;
    QStringList arguments;
    // Written to standard input, which is then closed; none: standard input is /dev/null.
    std::optional<QByteArray> input;
    bool mergeChannels = false; // standard error into standard output
    int timeoutMs = 5000;       // from the start to the end; the child is killed after it
    // Standard output beyond this many bytes ends the run and kills the child; -1: no bound.
    qint64 outputLimit = -1;
    // Standard error is kept until it reaches this many bytes; the rest is read and dropped.
    qint64 errorKeep = 64 * 1024;
};

// How a bounded run ended.
struct ProcessResult {
    enum class Outcome {
        Exited,        // ended by itself; exitCode holds its code
        Crashed,       // ended by a signal
        NotStarted,    // missing, not executable, or did not start within the time-out
        TimedOut,      // still running at the time-out: killed
        OutputTooLong, // printed more than the bound: killed
    };
    Outcome outcome = Outcome::NotStarted;
    int exitCode = -1;
    QByteArray out; // empty after a time-out or too long an output
    QByteArray err; // empty with merged channels
    QString error;  // why the program did not start
};

// Runs a program, reading its output as it comes so that an answer without end is cut at
// the bound instead of filling memory. Blocks for up to the time-out (plus the kill):
// call it on a worker thread.
ProcessResult runBounded(const ProcessRequest& request);

} // namespace zw::platform
