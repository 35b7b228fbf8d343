#pragma once

#include "AutoDisconnect.h"
#include "NameCache.h"
#include "SessionPass.h"
#include "TickGather.h"
#include "TrafficSampler.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include <cstdint>

namespace zw::share_monitor {

class PassHost;

// The figures of the last applied tick, for reports outside the window.
struct TickFigures {
    bool enumerated = false; // the server was asked (the server features exist)
    platform::ServiceStatus status = platform::ServiceStatus::NotAvailable;
    std::size_t sessions = 0;  // listed sessions (those with a user)
    std::size_t openFiles = 0; // files open through the shares
    platform::OctetCounters counters;
    std::int64_t durationNs = 0; // from the tick's start to the end of its apply
};

// The monitoring tick. Timer1 starts a gather on a worker (counters, connection state,
// smbstatus). As soon as the enumeration is in, the UI thread checks the lists and arms the
// disconnect; then the names are looked up on the worker (cached, bounded in time) and the
// tick is applied on the UI thread in its order: traffic figures and graph, connection
// text, session pass, alerts, open files, log limit. A tick that fires while a gather is
// still running is skipped as a whole.
class ShareMonitor : public QObject {
    Q_OBJECT
public:
    ShareMonitor(PassHost& host, GatherServices services, QObject* parent = nullptr);
    ShareMonitor(PassHost& host, GatherServices services, NameCache::Options names,
                 QObject* parent = nullptr);
    // Waits for a running gather (at most the server's time bound plus the look-ups).
    ~ShareMonitor() override;

    void Timer1();  // the monitoring tick
    void Timer2();  // one firing of the automatic disconnect
    void stopped(); // the watch was stopped: prime again, drop a gather in flight

    bool gathering() const { return gathering_; }
    int skippedTicks() const { return skipped_; }
    // The request of a tick made now: the watched interface's counters, the enumeration.
    GatherRequest request() const;
    // The UI thread's part of a tick.
    void apply(const TickGather& gathered);
    // Nanoseconds the last apply took on the UI thread.
    std::int64_t lastApplyNs() const { return lastApplyNs_; }
    const TickFigures& lastTick() const { return lastTick_; }

    TrafficSampler sampler;
    SessionPass pass;
    AutoDisconnect disconnect;

signals:
    void tickApplied();

private:
    void enumerated();
    void gathered();

    PassHost& host_;
    GatherServices services_;
    NameCache names_;
    QThreadPool pool_;
    QFutureWatcher<TickGather> watcher_;
    QFutureWatcher<ResolvedNames> namesWatcher_;
    TickGather pending_; // the tick whose names are being looked up
    bool gathering_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t runningGeneration_ = 0;
    int skipped_ = 0;
    std::int64_t lastApplyNs_ = 0;
    QElapsedTimer tickClock_;
    TickFigures lastTick_;
};

} // namespace zw::share_monitor
