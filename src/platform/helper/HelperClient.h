#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace zw::platform::helper {

// The program's side of the helper: calls on the system bus, the memory of a refused
// authorisation, and the program paths the helper reported. Shared by the helper-backed
// services; thread-safe. Blocking calls are for workers only; the UI thread uses send().
// Only NotAuthorized (or the bus's AccessDenied, which stands for it) is a refusal: a busy
// helper or an authority that could not be asked fails that one call, and the next tick
// asks again.
class HelperClient : public QObject {
    Q_OBJECT
public:
    enum class Kind { Watch, Act };

    explicit HelperClient(QDBusConnection bus, QObject* parent = nullptr);

    // Whether the helper runs or the bus can start it. Asks the bus daemon, not the helper.
    static bool reachable(const QDBusConnection& bus);

    // How long a refusal is remembered; set before the first call.
    std::chrono::milliseconds refusalMemory{std::chrono::minutes(5)};

    // A blocking call from a worker thread. A NotAuthorized answer is remembered for
    // refusalMemory: calls of that kind then answer at once with the same error, so the user
    // is not asked again and again. A Busy answer is asked again twice, shortly after.
    QDBusMessage call(Kind kind, const QString& method, const QVariantList& args,
                      int timeoutMs = 30000);
    // A call whose answer nobody waits for (the UI thread's disconnects). answered, when
    // given, is called with the answer on this object's thread.
    void send(Kind kind, const QString& method, const QVariantList& args,
              std::function<void(const QDBusMessage&)> answered = {});

    bool refused(Kind kind) const;

    // What the helper said about a process, for paths this user cannot read itself.
    void rememberProgram(std::uint32_t pid, std::uint64_t startTime, const QString& path);
    std::optional<QString> programOf(std::uint32_t pid) const;

    // The line the program shows once when the helper refuses it.
    static QString refusalText();

signals:
    // Emitted when the helper refuses authorisation while no refusal is remembered: once per
    // refusal, not once per call.
    void authorizationRefused(const QString& text);

private:
    using Clock = std::chrono::steady_clock;
    void noteAnswer(Kind kind, const QDBusMessage& reply);
    static QDBusMessage asHelperAnswer(const QDBusMessage& reply);
    QDBusMessage methodCall(const QString& method, const QVariantList& args) const;

    QDBusConnection bus_;
    mutable std::mutex refusedMutex_;
    Clock::time_point refusedUntil_[2]{}; // by Kind
    mutable std::mutex programsMutex_;
    struct Program {
        std::uint64_t startTime = 0;
        QString path;
    };
    QHash<std::uint32_t, Program> programs_;
};

} // namespace zw::platform::helper
