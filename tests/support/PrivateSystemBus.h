#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace zw::test {

// A system bus of the test's own: a dbus-daemon with its own configuration (the program's
// bus policy included), the real polkitd on it, and zelkwatch-helper started by bus
// activation. polkit's action and rule folders and /etc/group are replaced by bind mounts
// inside a private mount namespace, so the machine's own files stay untouched: there the
// program's action and rule are installed and the group zelkwatch holds one member.
// Every process started inside runs in that namespace. Needs root.
class PrivateSystemBus {
public:
    struct Options {
        QString sambaConfig; // written into the helper's configuration file
        QString groupMember; // the member of the group zelkwatch
        double helperIdleSeconds = 60;
        double helperBusDeadlineSeconds = 0; // 0: the helper's own default
        quint16 tcpPort = 0; // where the bus also listens on 127.0.0.1; 0: only its socket
    };

    PrivateSystemBus();
    ~PrivateSystemBus();

    static std::optional<QString> missingPrerequisite();

    bool start(const Options& options, QString* error);
    void stop();

    QString address() const;
    // This environment with DBUS_SYSTEM_BUS_ADDRESS pointing at the private bus.
    QProcessEnvironment environment(QProcessEnvironment base) const;
    // The argument vector that runs argv inside the namespace, as user (empty: root).
    QStringList command(const QString& user, const QStringList& argv) const;
    // Runs argv inside the namespace as user; the exit code, or -1 when it did not end.
    int run(const QString& user, const QStringList& argv, QString* out = nullptr,
            QString* err = nullptr, int timeoutMs = 20000) const;
    // A built program as every user inside the namespace may run it, whatever the modes of
    // the folders above the build (a build in a home folder of mode 0700): the program, and
    // its translations folder beside it when there is one, bound under the bus's own folder.
    // The path to run; empty when it could not be placed (error then says why). Call it after
    // each start().
    QString reachableProgram(const QString& program, QString* error) const;
    // The pid of the helper while it owns its name; 0 when it does not run.
    qint64 helperPid() const;
    qint64 daemonPid() const { return daemon_ ? daemon_->processId() : 0; }
    // What the bus daemon and the services it started (the helper) wrote so far.
    QString daemonOutput() const;
    qint64 polkitdPid() const { return polkitd_ ? polkitd_->processId() : 0; }
    QString dir() const { return dir_.path(); }

private:
    bool fail(QString* error, const QString& what);
    bool waitForName(const QString& name, int timeoutMs) const;

    QTemporaryDir dir_;
    std::unique_ptr<QProcess> holder_; // keeps the mount namespace alive
    std::unique_ptr<QProcess> daemon_;
    std::unique_ptr<QProcess> polkitd_;
};

} // namespace zw::test
