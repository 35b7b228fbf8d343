/*
 * Turns logged events and ticks into journal entries and counters, and passes the counters as text
 * to a single worker that writes the file. The worker never touches the figures, only their
 * rendered text; pending_ and writing_ are shared with it under mutex_. The result of each write
 * comes back as a queued call, so notices need the owner's event loop or waitForWrites().
 */
#include "FleetReport.h"
#include "JournalEntry.h"

#include <QCoreApplication>

namespace zw::reporting {

FleetReport::FleetReport(Config config, QObject* parent)
    : QObject(parent), config_(std::move(config)) {
    if (!config_.metricsDir.isEmpty())
        file_ = std::make_unique<MetricsFile>(config_.metricsDir);
    pool_.setMaxThreadCount(1);
}

FleetReport::~FleetReport() {
    // drain() uses file_, mutex_ and pending_, so it must end before they go.
    pool_.waitForDone();
}

double FleetReport::nowSeconds() const {
    const QDateTime now = config_.clock ? config_.clock() : QDateTime::currentDateTimeUtc();
    return double(now.toMSecsSinceEpoch()) / 1000.0;
}

void FleetReport::eventLogged(const log::LogEvent& event, const QString& line) {
    if (config_.journal)
        config_.journal->send(journalFields(event, line));
    switch (event.kind) {
    case log::EventKind::Violation:
        if (event.list == log::ListKind::Deny)
            ++figures_.denyDisconnects;
        else if (event.list == log::ListKind::Allow)
            ++figures_.allowDisconnects;
        break;
    case log::EventKind::UnregisteredProgram:
        ++figures_.unregisteredProgramAlerts;
        break;
    case log::EventKind::WatchStarted:
        figures_.running = true;
        figures_.startTimeSeconds = nowSeconds();
        break;
    case log::EventKind::WatchStopped:
        // Cleared first: writeMetrics() renders the figures as they are at the call.
        figures_.running = false;
        writeMetrics();
        break;
    case log::EventKind::ConnectionAction:
        figures_.countAction(event.action, event.result);
        break;
    case log::EventKind::Session:
    case log::EventKind::OpenFile:
    case log::EventKind::OverflowSave:
        break;
    }
}

bool FleetReport::tickApplied(MetricsFigures::Tick tick) {
    tick.timestampSeconds = nowSeconds();
    figures_.tick = tick;
    return writeMetrics();
}

bool FleetReport::writeMetrics() {
    if (!file_)
        return false;
    QByteArray text = metricsText(figures_);
    QMutexLocker lock(&mutex_);
    // Replaces a text the worker has not taken yet: with A being written and B waiting, C drops B.
    pending_ = std::move(text);
    if (!writing_) {
        writing_ = true;
        pool_.start([this] { drain(); });
    }
    return true;
}

void FleetReport::drain() {
    for (;;) {
        QByteArray text;
        {
            QMutexLocker lock(&mutex_);
            if (!pending_) {
                // Cleared under the same lock that found nothing pending, so a text handed over
                // later starts a new drain().
                writing_ = false;
                return;
            }
            text = std::move(*pending_);
            // A moved-from optional still holds a value; without the reset the loop would never
            // end.
            pending_.reset();
        }
        const MetricsFile::Result result = file_->write(text);
        QMetaObject::invokeMethod(this, [this, result] { written(result); }, Qt::QueuedConnection);
    }
}

void FleetReport::waitForWrites() {
    pool_.waitForDone();
    // Comes after the wait, or the last result might not be queued yet; call it on the owner's
    // thread.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

// Success re-arms both notices: missing, missing, written, missing gives two.
void FleetReport::written(MetricsFile::Result result) {
    switch (result) {
    case MetricsFile::Result::Written:
        saidNoFolder_ = saidFailed_ = false;
        return;
    case MetricsFile::Result::NoFolder:
        if (!saidNoFolder_) {
            saidNoFolder_ = true;
            emit notice(tr("メトリクスの出力先フォルダがありません: %1").arg(file_->dir()));
        }
        return;
    case MetricsFile::Result::Failed:
        if (!saidFailed_) {
            saidFailed_ = true;
            emit notice(tr("メトリクスファイルを書き込めません: %1").arg(file_->path()));
        }
        return;
    }
}

} // namespace zw::reporting
