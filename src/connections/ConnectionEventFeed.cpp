#include "ConnectionEventFeed.h"
#include "ConnectionMonitor.h"

#include <QPointer>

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
    TcpConnectionRow r;
    r.State = QString::number(e.row.state);
    r.LocalAddr = e.row.localAddr;
    r.LocalPort = e.row.localPort;
    r.RemoteAddr = e.row.remoteAddr;
    r.RemotePort = e.row.remotePort;
    r.Cookie = e.row.cookie;
    r.Uid = e.row.uid;
    r.Family = e.row.family;
    r.Protocol = e.row.protocol;
    r.ProgramPath = e.programPath;
    return r;
}

} // namespace

ConnectionEventFeed::ConnectionEventFeed(platform::ConnectionEventSource& source,
                                         ConnectionMonitor& monitor, QObject* parent)
    : QObject(parent), source_(source), monitor_(monitor) {
    due_.setSingleShot(true);
    due_.setTimerType(Qt::PreciseTimer);
    connect(&due_, &QTimer::timeout, this, &ConnectionEventFeed::apply);
}

ConnectionEventFeed::~ConnectionEventFeed() {
    // The reader may still call the wakeup until the source goes; it then finds no feed.
    source_.setWakeup({});
}

platform::EventSourceStatus ConnectionEventFeed::start() {
    if (!started_) {
        started_ = true;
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
    return source_.start();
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
    platform::ConnectionEventBatch batch = source_.take(MaxTaken);
    dropped_ += batch.dropped;
    if (active && !active())
        return;
    applied_ += batch.events.size();
    QHash<std::uint64_t, QString> programs;
    std::vector<platform::TcpTableRow> ended;
    for (const platform::ConnectionEvent& e : batch.events) {
        using K = platform::ConnectionEventKind;
        if (e.kind == K::Closed || e.kind == K::Failed)
            ended.push_back(e.row);
        if (e.programPath.isEmpty() || e.row.cookie == 0)
            continue;
        programs.insert(e.row.cookie, e.programPath);
        if (namesItsProgram(e) && monitor_.ListActive)
            monitor_.alertConnection(rowOf(e));
    }
    monitor_.rememberEventPrograms(std::move(programs));
    monitor_.addToldEnded(std::move(ended));
    // Lost events may hide anything: the dump below reads the whole table anyway, and
    // the ended sockets' announcements still come.
    monitor_.NotOnline(online ? online() : true, /*changed=*/true);
    emit applied();
}

QString connectionSourceLine(const platform::EventSourceStatus& status) {
    if (status.running && status.source == QLatin1String("helper"))
        return QStringLiteral("Connection list: connections told as they happen by "
                              "zelkwatch-helper (eBPF)");
    if (status.running)
        return QStringLiteral("Connection list: connections told as they happen by the kernel "
                              "(eBPF)");
    return QStringLiteral("Connection list: polling every 200 ms; connections told as they "
                          "happen are not used: %1")
        .arg(status.reason);
}

} // namespace zw::connections
