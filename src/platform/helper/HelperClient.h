#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

namespace zw::platform::helper {

// The program's side of the helper: calls on the system bus, the memory of a refused
// authorisation, and the program paths the helper reported. Shared by the helper-backed
// services; thread-safe. Blocking calls are for workers only; the UI thread uses send().
class HelperClient : public QObject {
    Q_OBJECT
public:
    enum class Kind { Watch, Act };

    explicit HelperClient(QDBusConnection bus, QObject* parent = nullptr);

    // Whether the helper runs or the bus can start it. Asks the bus daemon, not the helper.
    static bool reachable(const QDBusConnection& bus);

    // A blocking call from a worker thread. A NotAuthorized answer is remembered: calls of
    // that kind then answer at once with the same error, so the user is asked only once.
    QDBusMessage call(Kind kind, const QString& method, const QVariantList& args,
                      int timeoutMs = 30000);
    // A call whose answer nobody waits for (the UI thread's disconnects).
    void send(Kind kind, const QString& method, const QVariantList& args);

    bool refused(Kind kind) const;

    // What the helper said about a process, for paths this user cannot read itself.
    void rememberProgram(std::uint32_t pid, std::uint64_t startTime, const QString& path);
    std::optional<QString> programOf(std::uint32_t pid) const;

    // The line the program shows once when the helper refuses it.
    static QString refusalText();

signals:
    // Emitted once per run, the first time the helper refuses authorisation.
    void authorizationRefused(const QString& text);

private:
    void noteAnswer(Kind kind, const QDBusMessage& reply);
    QDBusMessage methodCall(const QString& method, const QVariantList& args) const;

    QDBusConnection bus_;
    std::atomic<bool> refusedWatch_ = false;
    std::atomic<bool> refusedAct_ = false;
    std::atomic<bool> told_ = false;
    mutable std::mutex programsMutex_;
    struct Program {
        std::uint64_t startTime = 0;
        QString path;
    };
    QHash<std::uint32_t, Program> programs_;
};

} // namespace zw::platform::helper
