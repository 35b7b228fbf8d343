#pragma once

#include "platform/ConnectionEvents.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace zw::connections {

class ConnectionMonitor;

// Connections told as they happen, applied to the monitor in place of its 200 ms poll: the
// source's reader wakes the feed, which waits until at least MinGap has passed since the
// last application and then takes the events at once. Every program the events name
// (also of a connection that lived a millisecond) is alerted when not registered and
// remembered for the connections that ended before the list could show them; the list is
// rebuilt from a dump made then. Nothing runs while nothing happens: while events run, the
// monitor dumps the whole table only when its change indicator moved or once a minute.
// When the stream ends (a helper that went away), the list falls back to the poll, said
// by sourceChanged, and the source is asked again after a while.
//
// Events come from every network namespace of the machine. One from another namespace (a
// container, another user's sandbox) is applied from the event alone: its program is alerted
// and logged, but this namespace's table is not dumped for it, since its list cannot show it.
class ConnectionEventFeed : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds MinGap{200};
    // While events run: how often the watch reads the table's change indicator, and how
    // often the table is dumped whatever it says (what no event tells: an expired
    // TIME_WAIT socket, a change the indicator cannot see).
    static constexpr std::chrono::milliseconds CheckEvery{5000};
    static constexpr std::chrono::milliseconds FullDumpEvery{60000};
    // How long after its stream ended the source is asked again; twice as long after each
    // try that fails, up to RetryAtMost.
    static constexpr std::chrono::milliseconds RetryAfter{30000};
    static constexpr std::chrono::milliseconds RetryAtMost{480000};
    // The most events one application takes; the rest are counted as dropped.
    static constexpr std::size_t MaxTaken = 65536;

    ConnectionEventFeed(platform::ConnectionEventSource& source, ConnectionMonitor& monitor,
                        QObject* parent = nullptr);
    ~ConnectionEventFeed() override;

    // Starts the source and waits for what it says (tools and tests).
    platform::EventSourceStatus start();
    // Starts the source on a worker, since a helper's answer may take seconds; the watch
    // polls meanwhile. sourceChanged tells what it said.
    void startInBackground();
    // Events run now.
    bool running() const { return running_; }
    // Whether the PC is online (the list is switched with it); empty: always.
    std::function<bool()> online;
    // Whether the watch runs; while it does not, events are taken and let go. Empty: always.
    std::function<bool()> active;
    // The program's own network namespace; empty: every event counts as this namespace's.
    std::optional<std::uint64_t> ownNetns;
    // The name the user knows a process's network namespace by; empty: none known.
    std::function<QString(std::uint32_t pid)> namespaceName;
    // Whether other network namespaces' connections are of use (their alerts, the
    // application log); while they are not, the source is asked to leave them out. Empty:
    // always of use.
    std::function<bool()> foreignWanted;
    // Asks the source for what foreignWanted says now, when that changed; cheap otherwise.
    void updateNamespaceFilter();
    // The most namespace names kept.
    static constexpr qsizetype MaxNamespaceNames = 1024;

    // Dumps of the table that batches of events asked for.
    std::uint64_t dumpsAsked() const { return dumpsAsked_; }

    // The first wait before a source whose stream ended is asked again.
    std::chrono::milliseconds retryAfter = RetryAfter;

    // Events applied since the start, and events lost on the way.
    std::uint64_t appliedEvents() const { return applied_; }
    std::uint64_t droppedEvents() const { return dropped_; }

signals:
    // One batch of events was applied (its dump may still run).
    void applied();
    // What the source said at its start, and each time it stopped or ran again.
    void sourceChanged(const platform::EventSourceStatus& status);

private:
    void listen();
    void adopt(const platform::EventSourceStatus& status);
    void schedule();
    void apply();
    void applyBatch(const platform::ConnectionEventBatch& batch);
    bool foreign(const platform::ConnectionEvent& e) const;
    // The name of an event's namespace, found once per namespace.
    QString placeOf(const platform::ConnectionEvent& e);

    platform::ConnectionEventSource& source_;
    ConnectionMonitor& monitor_;
    QTimer due_;
    QTimer retry_;
    QElapsedTimer sinceApply_;
    QFutureWatcher<platform::EventSourceStatus> starting_;
    std::uint64_t applied_ = 0;
    std::uint64_t dropped_ = 0;
    std::uint64_t dumpsAsked_ = 0;
    QHash<std::uint64_t, QString> places_; // namespace cookie -> name
    bool listening_ = false;
    bool running_ = false;
    std::uint64_t keptNamespace_ = 0;        // what the source was last asked to keep (0: all)
    bool told_ = false;                      // sourceChanged was emitted at least once
    bool ranOnce_ = false;                   // the source ran at some time
    std::chrono::milliseconds nextRetry_{0}; // 0: retryAfter
};

} // namespace zw::connections
