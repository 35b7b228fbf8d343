#pragma once

#include "Metrics.h"
#include "MetricsFile.h"

#include "log/LogEvent.h"
#include "platform/JournalSink.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace zw::reporting {

// What the watch tells machines that collect from many hosts: its events to the journal,
// its figures to the metrics file. Owns the counters since the program started; the
// figures of a tick are set by whoever has them before writeMetrics(). The file is replaced
// on a worker: a disk that stalls never stalls the watch, and a write that is still under
// way when the next one comes makes that one replace only the newest text.
class FleetReport : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString metricsDir{};                     // empty: no metrics file
        platform::JournalSink* journal = nullptr; // null: no journal
        std::function<QDateTime()> clock{};       // empty: the system clock
    };

    explicit FleetReport(Config config, QObject* parent = nullptr);
    // Waits for the last write.
    ~FleetReport() override;

    // A logged event (line: the log line as appended): to the journal, and into the counters.
    // A stop of the watch writes the metrics at once, so the file never says "running" after.
    void eventLogged(const log::LogEvent& event, const QString& line);

    // A monitoring tick was applied: its figures, stamped now, then the file written.
    bool tickApplied(MetricsFigures::Tick tick);

    MetricsFigures& figures() { return figures_; }
    const MetricsFigures& figures() const { return figures_; }
    // Hands the figures' text to the writer; false when there is no metrics file.
    bool writeMetrics();
    // Waits until the file holds the last figures handed over, and their notices are out.
    void waitForWrites();
    bool metricsEnabled() const { return file_ != nullptr; }
    QString metricsPath() const { return file_ ? file_->path() : QString(); }

signals:
    // One line for the user, said once per kind of trouble (the folder is missing, ...).
    void notice(const QString& text);

private:
    double nowSeconds() const;
    void drain();                             // on the worker
    void written(MetricsFile::Result result); // back on the owner's thread

    Config config_;
    std::unique_ptr<MetricsFile> file_; // none: metrics are off
    MetricsFigures figures_;
    bool saidNoFolder_ = false;
    bool saidFailed_ = false;
    QMutex mutex_; // guards pending_ and writing_
    std::optional<QByteArray> pending_;
    bool writing_ = false;
    QThreadPool pool_;
};

} // namespace zw::reporting
