/*
 * Sends the bus daemon an asynchronous GetId on timer ticks and stamps the time of a good reply.
 * Question and answer run on the object's thread; the stamp is atomic, so sinceAnswer() can read
 * it from another.
 */
#include "BusWatchdog.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace zw::helper {

BusWatchdog::BusWatchdog(QDBusConnection bus, std::chrono::milliseconds interval)
    : bus_(std::move(bus)), timer_(this), interval_(interval), lastAnswerMs_(nowMs()) {
    connect(&timer_, &QTimer::timeout, this, &BusWatchdog::ask);
}

std::int64_t BusWatchdog::nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void BusWatchdog::start() {
    timer_.start(interval_);
    ask();
}

std::chrono::milliseconds BusWatchdog::sinceAnswer() const {
    return std::chrono::milliseconds(nowMs() - lastAnswerMs_.load());
}

void BusWatchdog::ask() {
    // One question at a time: a connection that does not read must not pile them up.
    if (asking_)
        return;
    asking_ = true;
    const QDBusMessage getId = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    // The call times out after four intervals: at 5000 ms that is 20 s, during which ticks find
    // asking_ set and return. A timeout also ends in finished, with an error that clears asking_
    // but leaves the old stamp.
    auto* watcher =
        new QDBusPendingCallWatcher(bus_.asyncCall(getId, int(interval_.count()) * 4), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        asking_ = false;
        if (w->reply().type() == QDBusMessage::ReplyMessage)
            lastAnswerMs_ = nowMs();
    });
}

} // namespace zw::helper
