#pragma once

#include "platform/ConnectionEvents.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace zw::connections {

class ConnectionMonitor;

// Connections told as they happen, applied to the monitor in place of its 200 ms poll: the
// source's reader wakes the feed, which waits until at least MinGap has passed since the
// last application and then takes the events at once. Every program the events name
// (also of a connection that lived a millisecond) is alerted when not registered and
// remembered for the connections that ended before the list could show them; the list is
// rebuilt from a dump made then. Nothing runs while nothing happens.
class ConnectionEventFeed : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds MinGap{200};
    // The most events one application takes; the rest are counted as dropped.
    static constexpr std::size_t MaxTaken = 65536;

    ConnectionEventFeed(platform::ConnectionEventSource& source, ConnectionMonitor& monitor,
                        QObject* parent = nullptr);
    ~ConnectionEventFeed() override;

    // Starts the source (once); what it says.
    platform::EventSourceStatus start();
    // Whether the PC is online (the list is switched with it); empty: always.
    std::function<bool()> online;
    // Whether the watch runs; while it does not, events are taken and let go. Empty: always.
    std::function<bool()> active;

    // Events applied since the start, and events lost on the way.
    std::uint64_t appliedEvents() const { return applied_; }
    std::uint64_t droppedEvents() const { return dropped_; }

signals:
    // One batch of events was applied (its dump may still run).
    void applied();

private:
    void schedule();
    void apply();

    platform::ConnectionEventSource& source_;
    ConnectionMonitor& monitor_;
    QTimer due_;
    QElapsedTimer sinceApply_;
    std::uint64_t applied_ = 0;
    std::uint64_t dropped_ = 0;
    bool started_ = false;
};

// The line that says once which source tells the connection list what happens, and why.
QString connectionSourceLine(const platform::EventSourceStatus& status);

} // namespace zw::connections
