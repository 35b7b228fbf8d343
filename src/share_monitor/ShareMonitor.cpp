/*
 * Carries one tick through its stages, switching between the object's own thread and a one-thread
 * pool. Timer1 launches the system queries, enumerated takes their result and launches the
 * look-ups, and gathered hands the completed tick to apply. A tick without a usable enumeration
 * goes from enumerated straight to apply. The flag gathering_ spans both stages, and a generation
 * number marks results that began before a stop.
 */
#include "ShareMonitor.h"
#include "OpenFileMonitor.h"
#include "PassHost.h"

#include "display/InterfaceList.h"

#include <QtConcurrent/QtConcurrentRun>

namespace zw::share_monitor {

ShareMonitor::ShareMonitor(PassHost& host, GatherServices services, QObject* parent)
    : ShareMonitor(host, services, NameCache::Options{}, parent) {}

ShareMonitor::ShareMonitor(PassHost& host, GatherServices services, NameCache::Options names,
                           QObject* parent)
    : QObject(parent), pass(host), disconnect(host, services.server), host_(host),
      services_(services), names_(services.resolver, names) {
    // With one thread the tasks run one after another, so names_ is never entered twice at once.
    pool_.setMaxThreadCount(1);
    connect(&watcher_, &QFutureWatcher<TickGather>::finished, this, &ShareMonitor::enumerated);
    connect(&namesWatcher_, &QFutureWatcher<ResolvedNames>::finished, this,
            &ShareMonitor::gathered);
}

ShareMonitor::~ShareMonitor() {
    // Cutting the signals first keeps a late result from reaching this object. The wait is needed
    // because the look-up task uses names_ through this.
    watcher_.disconnect(this);
    namesWatcher_.disconnect(this);
    pool_.waitForDone();
}

GatherRequest ShareMonitor::request() const {
    GatherRequest r;
    if (const auto watched = host_.watchedInterface())
        r.interfaceIndex = watched->index;
    r.enumerate = host_.serverFeatures();
    return r;
}

void ShareMonitor::Timer1() {
    if (gathering_) {
        ++skipped_;
        return;
    }
    gathering_ = true;
    tickClock_.start();
    runningGeneration_ = generation_;
    // The request is built before the task starts, so host_ is read on the calling thread and the
    // worker gets only copies.
    watcher_.setFuture(QtConcurrent::run(&pool_, [request = request(), services = services_] {
        return gatherSystem(request, services);
    }));
}

void ShareMonitor::enumerated() {
    if (runningGeneration_ != generation_) {
        gathering_ = false;
        return; // the watch was stopped while this tick was gathering
    }
    pending_ = watcher_.result();
    if (!pending_.snapshot || pending_.snapshot->status != platform::ServiceStatus::Ok) {
        gathering_ = false;
        apply(pending_);
        return;
    }
    // Decide before looking up: a client whose name resolves slowly is cut as fast as any.
    pass.QueueViolations(*pending_.snapshot);
    // The list of computers is copied into the task, so the worker never reads pending_.
    namesWatcher_.setFuture(QtConcurrent::run(
        &pool_, [this, computers = SessionPass::namedComputers(*pending_.snapshot)] {
            return names_.resolve(computers);
        }));
}

void ShareMonitor::gathered() {
    gathering_ = false;
    if (runningGeneration_ != generation_)
        return; // the watch was stopped while this tick was gathering
    pending_.names = namesWatcher_.result();
    apply(pending_);
    pending_ = TickGather{};
}

void ShareMonitor::apply(const TickGather& g) {
    QElapsedTimer clock;
    clock.start();
    sampler.sample(g.counters, host_);
    // The watch pass.
    host_.setLabel1(2, host_.updateConnectionText(g.connectionFlags));
    const platform::ServerSnapshot* snapshot = g.snapshot ? &*g.snapshot : nullptr;
    pass.CheckSessions(snapshot, g.names);
    pass.RaiseAlerts();
    OpenFileMonitor::ShowOpenFiles(snapshot, host_);
    lastApplyNs_ = clock.nsecsElapsed();
    lastTick_.enumerated = snapshot != nullptr;
    lastTick_.status = snapshot ? snapshot->status : platform::ServiceStatus::NotAvailable;
    lastTick_.sessions = host_.sessionList().rows().size();
    lastTick_.openFiles = snapshot && snapshot->status == platform::ServiceStatus::Ok
                              ? snapshot->openFiles.size()
                              : 0;
    lastTick_.counters = g.counters;
    // The clock is invalid when apply runs before any Timer1; the apply time then stands in.
    lastTick_.durationNs = tickClock_.isValid() ? tickClock_.nsecsElapsed() : lastApplyNs_;
    emit tickApplied();
}

void ShareMonitor::Timer2() {
    disconnect.Timer2();
}

void ShareMonitor::stopped() {
    sampler.reset();
    // If the running tick carries 4, this makes generation_ 5 and its result is dropped on
    // arrival. gathering_ stays set until then, so ticks after a quick restart are skipped.
    ++generation_;
}

} // namespace zw::share_monitor
