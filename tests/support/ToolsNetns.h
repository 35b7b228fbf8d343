#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace zw::test {

// Moves the calling process into a network namespace of its own, holding only a loopback
// interface, so that nothing it sends can reach the machine's network. Call it before any
// thread starts (a static initializer): threads started later share the namespace.
// False when not allowed (not root).
bool isolateNetwork();
// Brings up the loopback interface of the process's namespace.
bool loopbackUp();

// Runs a program with an argument vector; true on exit status 0.
bool runProgram(const QString& program, const QStringList& args, QString* output = nullptr);

// A host in a network namespace of its own, joined to this process's namespace by a veth
// pair. The namespace's name carries this process's id; it is removed, with everything
// running in it, by stop() or the destructor, and by the next start() of any test process
// after a crash.
class PeerHost {
public:
    explicit PeerHost(const QString& tag);
    ~PeerHost();
    PeerHost(const PeerHost&) = delete;
    PeerHost& operator=(const PeerHost&) = delete;

    // Why it cannot run here (not root, a program missing); nullopt when it can.
    static std::optional<QString> missingPrerequisite(const QStringList& programs = {});

    // local, peer: addresses with prefix ("10.215.0.2/24"); the MACs of this end and of
    // the peer's end.
    bool start(const QString& local, const QString& localMac, const QString& peer,
               const QString& peerMac, QString* error);
    void stop();

    const QString& name() const { return ns_; }
    static constexpr const char* LocalInterface = "zwv0";
    static constexpr const char* PeerInterface = "eth0";

    // Starts a program inside the peer's namespace, its output to logFile; ended by stop().
    bool startInside(const QStringList& command, const QString& logFile);

private:
    static void removeLeftovers();
    static void killAllIn(const QString& ns);

    QString ns_;
    bool made_ = false;
    std::vector<std::unique_ptr<QProcess>> processes_;
};

} // namespace zw::test
