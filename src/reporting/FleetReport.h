#pragma once

#include "Metrics.h"
#include "MetricsFile.h"

#include "log/LogEvent.h"
#include "platform/JournalSink.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>

namespace zw::reporting {

// What the watch tells machines that collect from many hosts: its events to the journal,
// its figures to the metrics file. Owns the counters since the program started; the
// figures of a tick are set by whoever has them before writeMetrics().
class FleetReport : public QObject {
    Q_OBJECT
public:
    struct Config {
        QString metricsDir{};                     // empty: no metrics file
        platform::JournalSink* journal = nullptr; // null: no journal
        std::function<QDateTime()> clock{};       // empty: the system clock
    };

    explicit FleetReport(Config config, QObject* parent = nullptr);

    // A logged event (line: the log line as appended): to the journal, and into the counters.
    // A stop of the watch writes the metrics at once, so the file never says "running" after.
    void eventLogged(const log::LogEvent& event, const QString& line);

    // A monitoring tick was applied: its figures, stamped now, then the file written.
    bool tickApplied(MetricsFigures::Tick tick);

    MetricsFigures& figures() { return figures_; }
    const MetricsFigures& figures() const { return figures_; }
    // Writes the metrics file; false when there is none or it could not be written.
    bool writeMetrics();
    bool metricsEnabled() const { return file_.has_value(); }
    QString metricsPath() const { return file_ ? file_->path() : QString(); }

signals:
    // One line for the user, said once per kind of trouble (the folder is missing, ...).
    void notice(const QString& text);

private:
    double nowSeconds() const;

    Config config_;
    std::optional<MetricsFile> file_;
    MetricsFigures figures_;
    bool saidNoFolder_ = false;
    bool saidFailed_ = false;
};

} // namespace zw::reporting
