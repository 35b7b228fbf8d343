#include "ConnectionEventFeed.h"
#include "ConnectionMonitor.h"

#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace zw::connections {

namespace {

// The events that name the process that made a connection (an outgoing TCP connection once
// established or failed, a UDP destination); the start of a connect() is named again by
// its outcome, and an accepted connection has no process.
bool namesItsProgram(const platform::ConnectionEvent& e) {
    using K = platform::ConnectionEventKind;
    return (e.kind == K::Connected || e.kind == K::Failed || e.kind == K::Datagram) &&
           !e.programPath.isEmpty();
}

TcpConnectionRow rowOf(const platform::ConnectionEvent& e) {
    return connectionRowOf(e.row, e.programPath);
}

} // namespace

ConnectionEventFeed::ConnectionEventFeed(platform::ConnectionEventSource& source,
                                         ConnectionMonitor& monitor, QObject* parent)
    : QObject(parent), source_(source), monitor_(monitor) {
    due_.setSingleShot(true);
    due_.setTimerType(Qt::PreciseTimer);
    connect(&due_, &QTimer::timeout, this, &ConnectionEventFeed::apply);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &ConnectionEventFeed::startInBackground);
    connect(&starting_, &QFutureWatcher<platform::EventSourceStatus>::finished, this,
            [this] { adopt(starting_.result()); });
    // A change the events told whose dump failed is dumped again at the next gap, not at
    // the next safety check.
    connect(&monitor_, &ConnectionMonitor::toldChangeMissed, this, [this] {
        if (running_)
            schedule();
    });
}

ConnectionEventFeed::~ConnectionEventFeed() {
    // The reader may still call the wakeup until the source goes; it then finds no feed.
    source_.setWakeup({});
    starting_.waitForFinished();
}

void ConnectionEventFeed::listen() {
    if (listening_)
        return;
    listening_ = true;
    // Called on the source's reader thread: only a queued call reaches the feed.
    QPointer<ConnectionEventFeed> self(this);
    source_.setWakeup([self] {
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    self->schedule();
            },
            Qt::QueuedConnection);
    });
}

platform::EventSourceStatus ConnectionEventFeed::start() {
    listen();
    platform::EventSourceStatus status = source_.start();
    adopt(status);
    return status;
}

void ConnectionEventFeed::startInBackground() {
    if (running_ || starting_.isRunning())
        return;
    listen();
    platform::ConnectionEventSource* source = &source_;
    starting_.setFuture(QtConcurrent::run([source] { return source->start(); }));
}

void ConnectionEventFeed::adopt(const platform::EventSourceStatus& status) {
    const bool changed = !told_ || status.running != running_;
    told_ = true;
    ranOnce_ = ranOnce_ || status.running;
    running_ = status.running;
    monitor_.setEventsRunning(running_);
    // While events run, the safety check reads the change indicator and dumps rarely; the
    // poll's own bound comes back with the poll.
    monitor_.changeWatch().setFullDumpEvery(running_ ? FullDumpEvery
                                                     : TcpChangeWatch::DefaultFullDumpEvery);
    if (running_)
        updateNamespaceFilter();
    if (changed)
        emit sourceChanged(status);
    // Only a source that ran and ended is asked for again, less often each time it still
    // fails: what stops a first start (no privileges, no BTF, a refusal) stays.
    if (running_) {
        nextRetry_ = {};
    } else if (ranOnce_ && !retry_.isActive()) {
        if (nextRetry_.count() == 0)
            nextRetry_ = retryAfter;
        retry_.start(int(nextRetry_.count()));
        nextRetry_ = std::min(nextRetry_ * 2, std::max(RetryAtMost, retryAfter));
    }
}

void ConnectionEventFeed::schedule() {
    if (due_.isActive())
        return;
    const auto gap = MinGap.count();
    const qint64 since = sinceApply_.isValid() ? sinceApply_.elapsed() : gap;
    due_.start(int(since >= gap ? 0 : gap - since));
}

void ConnectionEventFeed::apply() {
    if (monitor_.Refreshing() || monitor_.Polling()) {
        // The rebuild under way copies an older table: try again after it.
        due_.start(int(MinGap.count()));
        return;
    }
    sinceApply_.start();
    // Read before the take: the events of a stream that has ended are all in this take.
    const platform::EventSourceStatus now = source_.status();
    platform::ConnectionEventBatch batch = source_.take(MaxTaken);
    dropped_ += batch.dropped;
    if (!active || active())
        applyBatch(batch);
    // The stream ended: back to the poll.
    if (running_ && !now.running)
        adopt(now);
}

void ConnectionEventFeed::updateNamespaceFilter() {
    if (!running_ || !ownNetns)
        return;
    const std::uint64_t keep = foreignWanted && !foreignWanted() ? *ownNetns : 0;
    if (keep == keptNamespace_)
        return;
    keptNamespace_ = keep;
    source_.keepOnlyNamespace(keep);
}

bool ConnectionEventFeed::foreign(const platform::ConnectionEvent& e) const {
    return ownNetns && e.netnsCookie != 0 && e.netnsCookie != *ownNetns;
}

QString ConnectionEventFeed::placeOf(const platform::ConnectionEvent& e) {
    const auto known = places_.constFind(e.netnsCookie);
    if (known != places_.constEnd())
        return *known;
    QString place = namespaceName ? namespaceName(e.pid) : QString();
    if (place.isEmpty())
        place = QStringLiteral("cookie %1").arg(e.netnsCookie);
    if (places_.size() >= MaxNamespaceNames)
        places_.clear();
    places_.insert(e.netnsCookie, place);
    return place;
}

void ConnectionEventFeed::applyBatch(const platform::ConnectionEventBatch& batch) {
    using K = platform::ConnectionEventKind;
    applied_ += batch.events.size();
    QHash<std::uint64_t, QString> programs;
    std::vector<platform::TcpTableRow> ended;
    bool ownChanged = batch.dropped > 0;
    for (const platform::ConnectionEvent& e : batch.events) {
        const bool ends = e.kind == K::Closed || e.kind == K::Failed;
        if (foreign(e)) {
            // Neither the table nor the announcements of ended sockets see it: the event is
            // all there is.
            if (!monitor_.ListActive)
                continue;
            if (namesItsProgram(e))
                monitor_.foreignConnectionTold(rowOf(e), e.netnsCookie, placeOf(e));
            if (ends)
                monitor_.foreignConnectionEnded(rowOf(e));
            continue;
        }
        ownChanged = true;
        if (ends)
            ended.push_back(e.row);
        if (e.programPath.isEmpty() || e.row.cookie == 0)
            continue;
        programs.insert(e.row.cookie, e.programPath);
        if (namesItsProgram(e) && monitor_.ListActive)
            monitor_.connectionTold(rowOf(e));
    }
    monitor_.flushApplicationLog();
    if (ownChanged) {
        monitor_.rememberEventPrograms(std::move(programs));
        monitor_.addToldEnded(std::move(ended));
        // Lost events may hide anything: the dump below reads the whole table anyway, and
        // the ended sockets' announcements still come.
        ++dumpsAsked_;
        monitor_.NotOnline(online ? online() : true, /*changed=*/true);
    }
    emit applied();
}

} // namespace zw::connections
