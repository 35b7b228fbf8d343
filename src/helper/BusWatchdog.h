#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdint>

namespace zw::helper {

// Notices a bus connection that no longer reads or answers: asks the bus daemon a trivial
// question over it now and then and notes when the answer arrives. It lives on the
// connection's thread; another thread reads how long ago that was, so a wedged or blocked
// connection thread cannot hide it.
class BusWatchdog : public QObject {
    Q_OBJECT
public:
    BusWatchdog(QDBusConnection bus, std::chrono::milliseconds interval);

    // Starts asking; on the object's thread.
    void start();
    // Time since the last answer (since construction before the first). Any thread.
    std::chrono::milliseconds sinceAnswer() const;

private:
    void ask();
    static std::int64_t nowMs();

    QDBusConnection bus_;
    QTimer timer_;
    std::chrono::milliseconds interval_;
    bool asking_ = false;
    std::atomic<std::int64_t> lastAnswerMs_;
};

} // namespace zw::helper
