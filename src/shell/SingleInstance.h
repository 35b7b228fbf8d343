#pragma once

#include <QObject>
#include <QString>

#include <optional>

class QLocalServer;

namespace zw::shell {

// A folder only this user can use: an existing directory (not a symbolic link) owned by the
// user, with no access for group or others. nullopt with the reason otherwise.
std::optional<QString> checkPrivateFolder(const QString& path, QString* problem = nullptr);

// Where the instance socket lives: $XDG_RUNTIME_DIR when it is private; else, for root,
// /run/zelkwatch, for others <temp>/zelkwatch-<uid>, made with mode 0700 and checked.
// nullopt (with the reason) when neither is private, e.g. another user made the folder first.
std::optional<QString> instanceFolder(QString* problem = nullptr);

// One running copy per user and data folder. A second copy asks the first to show
// its window and ends; a headless first copy says that it has none. The socket lives in a
// folder only the user can use, and an answer counts only from a peer of the same user
// (SO_PEERCRED).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString& dataDir, QObject* parent = nullptr);

    enum class HandOver {
        NoneRunning,     // nobody (or a stranger) answered: this copy runs
        WindowShown,     // a windowed copy runs and shows its window
        HeadlessRunning, // a copy without windows (--headless) runs; it has nothing to show
    };
    // Asks a running copy of this user to show its window; a hand-over is said on
    // standard error. A copy that takes the connection but is too busy to answer within
    // the wait counts as WindowShown: it reads the request later.
    HandOver handOver(int timeoutMs = 1500) const;
    // Starts answering later copies. False when the socket cannot be created or another
    // copy listens on it; problem() then says why (on standard error too). A headless copy answers
    // that it has no window to show.
    bool listen(bool headless = false);
    // The socket's path; empty when no private folder was found.
    const QString& serverName() const { return name_; }
    const QString& problem() const { return problem_; }

signals:
    void showRequested();

private:
    QString name_;
    QString problem_;
    QLocalServer* server_ = nullptr;
};

// The uid of the process at the other end of a connected local socket.
std::optional<unsigned> peerUid(int socketDescriptor);

} // namespace zw::shell
