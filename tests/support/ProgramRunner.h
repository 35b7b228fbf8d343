#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace zw::test {

// The built zelkwatch binary as a child process, killed when the object goes.
class ProgramRunner {
public:
    explicit ProgramRunner(QStringList args, QProcessEnvironment env = defaultEnvironment());
    ~ProgramRunner();

    static QProcessEnvironment defaultEnvironment();
    static QString binary();

    bool waitForOutput(const QString& text, int timeoutMs);
    bool waitForExit(int timeoutMs);
    void terminate(); // SIGTERM
    QString output();
    QString errors();
    int exitCode() const { return process_->exitCode(); }
    bool crashed() const { return process_->exitStatus() == QProcess::CrashExit; }
    qint64 pid() const { return process_->processId(); }

private:
    std::unique_ptr<QProcess> process_;
    QByteArray out_, err_;
};

// Runs the binary to completion and returns (exit code, stdout).
std::pair<int, QString> runToEnd(const QStringList& args, int timeoutMs = 15000,
                                 const QString& wrapper = {}, const QStringList& wrapperArgs = {});

// Processes running the binary whose command line names this data folder.
QList<qint64> instancesFor(const QString& dataDir);

// Runs a command (argument vector, no shell); true on exit status 0.
bool run(const QString& program, const QStringList& args, QString* output = nullptr);

} // namespace zw::test
