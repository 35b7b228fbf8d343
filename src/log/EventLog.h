#pragma once

#include "LogEvent.h"
#include "LogModel.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include <functional>

namespace zw::log {

inline constexpr int LogLineLimit = 50000;

// "[YYYY/MM/DD HH:MM:SS]"
QString LogStamp(const QDateTime& now);

// The event log: the list of lines, the title line, and the daily log files.
class EventLog : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    EventLog(QString appTitle, QString logsDir, Clock clock = {}, QObject* parent = nullptr);
    ~EventLog() override;

    LogModel& model() { return model_; }
    const QStringList& lines() const { return model_.lines(); }
    const QString& appTitle() const { return appTitle_; }
    const QString& logsDir() const { return logsDir_; }

    // Called between file-name probes so pending events can run.
    void setPump(std::function<void()> pump) { pump_ = std::move(pump); }

    void addTitleLine();                  // AppTitle, without a stamp
    void AddLogLine(const QString& body); // stamp + body
    // The same line for an event with typed fields; eventLogged tells who listens.
    void AddLogEvent(const LogEvent& event);
    void clearToTitle(); // the consented part of ClearLog
    // Writes the whole log to the next free daily file; returns its name, empty on failure.
    QString SaveLogFile();
    QString NextLogFileName() const;
    // Writes the whole log to a chosen file (".txt" appended as needed); false on failure.
    bool saveAs(const QString& chosenName);
    // More than LogLineLimit lines: save when autoSave, then start again with the title.
    // When that save fails the lines stay until a later save succeeds.
    //
    // The save runs on a worker: the lines are handed to it and the log starts again with
    // the title at once; the line "ログを自動保存しました。" follows when the file is
    // written. A failed save puts its lines back in front of those logged meanwhile.
    void CheckLogOverflow(bool autoSave);
    // An overflow save is being written.
    bool overflowSaving() const { return overflowPending_; }
    // Waits for the overflow save under way, if any, and applies its outcome. The other
    // saves call it first, so that they write every line.
    void waitForOverflowSave();

signals:
    // A save failed (once per run of failures; a successful save re-arms it).
    void saveFailed(const QString& message);
    // The view should select (and scroll to) this row; -1 selects nothing.
    void selectRow(int row);
    // An event was appended as this line (stamp included).
    void eventLogged(const zw::log::LogEvent& event, const QString& line);

private:
    QDateTime now() const;
    void saved(bool ok, const QString& what);
    // The stamp of the current second. The local time is worked out once per second:
    // a pass may log thousands of lines, and each local-time conversion can stat the
    // zone file.
    QString stampNow();
    void overflowSaved(const QString& name, QStringList lines);

    struct OverflowSave {
        QString name; // empty: failed
        QStringList lines;
    };

    QString appTitle_;
    QString logsDir_;
    Clock clock_;
    std::function<void()> pump_;
    LogModel model_;
    qint64 stampSecond_ = -1;
    QString stamp_;
    bool failureSaid_ = false;
    bool overflowPending_ = false;
    QThreadPool savePool_;
    QFuture<OverflowSave> overflowSave_;
    QFutureWatcher<OverflowSave> overflowWatcher_;
};

} // namespace zw::log
