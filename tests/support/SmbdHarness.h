#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace zw::test {

// A private Samba server for one test process: two network namespaces of its own joined by
// a veth pair (server 10.213.0.1, client 10.213.0.2), an smbd with its own configuration,
// state and password database in a temporary folder, listening on 4455 and 139 inside the
// server namespace only. Everything is removed again by stop() or the destructor, and
// leftovers of an earlier run that crashed are removed by start().
class SmbdHarness {
public:
    struct User {
        QString name;
        QString password;
    };

    SmbdHarness();
    ~SmbdHarness();

    // Moves this process to a network namespace of its own that holds only the loopback
    // interface (Samba's tools want one interface), so that the name look-ups of the watch
    // cannot leave the machine. Call it before any thread starts. False when not allowed.
    static bool isolateThisProcess();

    // Why the harness cannot run here (not root, a program missing); nullopt when it can.
    static std::optional<QString> missingPrerequisite();

    bool start(QString* error);
    void stop();

    QString configFile() const;
    // Waits until the server lists a session of computer under user; false at the deadline.
    bool waitForSession(const QString& computer, const QString& user, int timeoutMs = 15000) const;
    QString clientConfigFile() const;
    QString sharePath() const;
    QString messageFile() const; // where the server writes a received message
    QString dir() const { return dir_.path(); }
    const QString& serverNamespace() const { return serverNs_; }
    const QString& clientNamespace() const { return clientNs_; }
    static constexpr const char* ServerAddress = "10.213.0.1";
    static constexpr const char* ClientAddress = "10.213.0.2";
    static constexpr int Port = 4455;
    const std::vector<User>& users() const { return users_; }
    // The ends of smbd's logs, for a failure message.
    QString diagnostics() const;
    qint64 smbdPid() const { return smbd_ ? smbd_->processId() : 0; }

    // Runs a program with an argument vector; true on exit status 0.
    static bool run(const QString& program, const QStringList& args, QString* output = nullptr,
                    const QByteArray& input = {});

private:
    bool fail(QString* error, const QString& what);
    bool waitListening(int port, int timeoutMs) const;
    static void removeLeftovers();

    QTemporaryDir dir_;
    QString serverNs_;
    QString clientNs_;
    std::vector<User> users_;
    std::unique_ptr<QProcess> smbd_;
    bool namespaces_ = false;
};

// An smbclient session held open by a pipe on its standard input.
class SmbClient {
public:
    // Connects from a namespace to the server's share as one of the harness's users.
    SmbClient(const SmbdHarness& harness, const QString& ns, const QString& address, int port,
              const SmbdHarness::User& user, const QStringList& extra = {});
    // The usual client: from the client namespace to the server's address and port.
    SmbClient(const SmbdHarness& harness, const SmbdHarness::User& user);
    ~SmbClient();

    void command(const QString& line);
    // Waits until the client's messages contain text; false at the deadline.
    bool waitForOutput(const QString& text, int timeoutMs);
    QString output();
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
    QByteArray out_;
};

} // namespace zw::test
