/*
 * Starts the built zelkwatch binary for tests, without a screen, and collects what it writes.
 * ProgramRunner keeps one process and gathers its output in two growing buffers, so a text found
 * once stays found. runToEnd() waits for a whole run, and instancesFor() searches /proc for
 * running copies, including ones this process did not start.
 */
#include "ProgramRunner.h"
#include "Commands.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <csignal>

namespace zw::test {

QString ProgramRunner::binary() {
    return QStringLiteral(ZW_BINARY);
}

QProcessEnvironment ProgramRunner::defaultEnvironment() {
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("LC_ALL", "C.UTF-8");
    // With no display named in the environment, the program cannot open windows on the desktop
    // where the tests run.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    return env;
}

ProgramRunner::ProgramRunner(QStringList args, QProcessEnvironment env)
    : process_(std::make_unique<QProcess>()) {
    process_->setProcessEnvironment(env);
    process_->start(binary(), args);
    // A program that cannot be started leaves the state at NotRunning, so both wait methods return
    // without using up their timeout.
    process_->waitForStarted(5000);
}

ProgramRunner::~ProgramRunner() {
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
}

QString ProgramRunner::output() {
    out_ += process_->readAllStandardOutput();
    return QString::fromUtf8(out_);
}

QString ProgramRunner::errors() {
    err_ += process_->readAllStandardError();
    return QString::fromUtf8(err_);
}

bool ProgramRunner::waitForOutput(const QString& text, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (output().contains(text))
            return true;
        // Output may have arrived together with the end of the process, so it is read once more.
        if (process_->state() == QProcess::NotRunning)
            return output().contains(text);
        process_->waitForReadyRead(100);
    }
    return false;
}

bool ProgramRunner::waitForExit(int timeoutMs) {
    const bool done =
        process_->state() == QProcess::NotRunning || process_->waitForFinished(timeoutMs);
    output();
    errors();
    return done;
}

void ProgramRunner::terminate() {
    // processId() is 0 once the process has ended, and kill() with 0 would signal the test's own
    // process group.
    if (process_->processId() > 0)
        ::kill(pid_t(process_->processId()), SIGTERM);
}

// With a wrapper the binary becomes one of its arguments: wrapper, wrapperArgs, binary, args. A
// timeout gives -1 and no text.
std::pair<int, QString> runToEnd(const QStringList& args, int timeoutMs, const QString& wrapper,
                                 const QStringList& wrapperArgs) {
    QProcess p;
    p.setProcessEnvironment(ProgramRunner::defaultEnvironment());
    if (wrapper.isEmpty())
        p.start(ProgramRunner::binary(), args);
    else
        p.start(wrapper, wrapperArgs + QStringList{ProgramRunner::binary()} + args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {-1, {}};
    }
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

QList<qint64> instancesFor(const QString& dataDir) {
    QList<qint64> pids;
    const QString exe = QFileInfo(ProgramRunner::binary()).canonicalFilePath();
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        if (QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() != exe)
            continue;
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmd.open(QIODevice::ReadOnly))
            continue;
        // Arguments in cmdline are separated by zero bytes, and the folder must be one whole
        // argument: --data=/x does not match /x.
        if (cmd.readAll().split('\0').contains(dataDir.toUtf8()))
            pids << pid;
    }
    return pids;
}

bool run(const QString& program, const QStringList& args, QString* output) {
    return runCommand(program, args, output, {}, 15000);
}

} // namespace zw::test
