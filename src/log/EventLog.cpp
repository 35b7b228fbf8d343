#include "EventLog.h"
#include "LogFiles.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <malloc.h>

namespace zw::log {

QString LogStamp(const QDateTime& now) {
    return QLatin1Char('[') + now.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) +
           QLatin1Char(']');
}

namespace {

// Writes lines to the next free daily file; its name, empty on failure.
QString saveToNextFile(const QString& logsDir, const QDate& date, const QStringList& lines,
                       const std::function<void()>& pump) {
    if (!ensureLogFolder(logsDir))
        return {};
    // Another writer may take the free name between the probe and the create; try the
    // next. A write that failed removed its file, which ends the search.
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString next = log::NextLogFileName(logsDir, date, pump);
        if (writeLines(next, lines, /*newOnly=*/true))
            return next;
        if (!QFile::exists(next))
            break;
    }
    return {};
}

} // namespace

EventLog::EventLog(QString appTitle, QString logsDir, Clock clock, QObject* parent)
    : QObject(parent), appTitle_(std::move(appTitle)), logsDir_(std::move(logsDir)),
      clock_(std::move(clock)) {
    savePool_.setMaxThreadCount(1);
    connect(&overflowWatcher_, &QFutureWatcherBase::finished, this, [this] {
        // waitForOverflowSave may have applied it already.
        if (overflowPending_ && overflowSave_.isFinished()) {
            OverflowSave r = overflowSave_.takeResult(); // a kept result would hold the lines
            overflowSaved(r.name, std::move(r.lines));
        }
    });
}

EventLog::~EventLog() {
    // The worker holds the only copy of the lines it writes: let it finish.
    savePool_.waitForDone();
}

QDateTime EventLog::now() const {
    return clock_ ? clock_() : QDateTime::currentDateTime();
}

void EventLog::addTitleLine() {
    model_.append(appTitle_);
}

QString EventLog::stampNow() {
    if (clock_)
        return LogStamp(clock_());
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != stampSecond_) {
        stampSecond_ = second;
        stamp_ = LogStamp(QDateTime::fromSecsSinceEpoch(second));
    }
    return stamp_;
}

void EventLog::AddLogLine(const QString& body) {
    model_.append(stampNow() + body);
}

void EventLog::AddLogEvent(const LogEvent& event) {
    const QString line = stampNow() + event.body;
    model_.append(line);
    emit eventLogged(event, line);
}

void EventLog::clearToTitle() {
    model_.reset({appTitle_});
}

QString EventLog::NextLogFileName() const {
    return log::NextLogFileName(logsDir_, now().date(), pump_);
}

void EventLog::saved(bool ok, const QString& what) {
    if (ok) {
        failureSaid_ = false;
        return;
    }
    if (failureSaid_)
        return;
    failureSaid_ = true;
    emit saveFailed(tr("ログを保存できませんでした: %1").arg(what));
}

QString EventLog::SaveLogFile() {
    waitForOverflowSave();
    QString name = saveToNextFile(logsDir_, now().date(), model_.lines(), pump_);
    saved(!name.isEmpty(), logsDir_);
    return name;
}

bool EventLog::saveAs(const QString& chosenName) {
    waitForOverflowSave();
    const QString path = withTxtSuffix(chosenName);
    const bool ok = writeLines(path, model_.lines(), /*newOnly=*/false);
    saved(ok, path);
    return ok;
}

void EventLog::CheckLogOverflow(bool autoSave) {
    const int count = model_.count();
    if (count > LogLineLimit && !overflowPending_) {
        if (autoSave) {
            // The lines go to the worker; the log goes on from the title.
            QStringList lines = model_.lines();
            clearToTitle();
            overflowPending_ = true;
            overflowSave_ = QtConcurrent::run(&savePool_, [dir = logsDir_, date = now().date(),
                                                           lines = std::move(lines)]() mutable {
                OverflowSave r{saveToNextFile(dir, date, lines, {}), {}};
                if (r.name.isEmpty()) {
                    r.lines = std::move(lines); // kept for the next try
                    return r;
                }
                // Freed here, and the pages they took handed back: otherwise each
                // overflow leaves the heap a few megabytes larger.
                lines = QStringList();
                ::malloc_trim(0);
                return r;
            });
            overflowWatcher_.setFuture(overflowSave_);
        } else {
            clearToTitle();
            AddLogEvent({.kind = EventKind::OverflowSave,
                         .body = QStringLiteral("  ログを自動保存しました。")});
        }
    }
    emit selectRow(count - 1 < model_.count() ? count - 1 : -1);
}

void EventLog::waitForOverflowSave() {
    if (!overflowPending_)
        return;
    overflowSave_.waitForFinished();
    OverflowSave r = overflowSave_.takeResult(); // a kept result would hold the lines
    overflowSaved(r.name, std::move(r.lines));
}

void EventLog::overflowSaved(const QString& name, QStringList lines) {
    overflowPending_ = false;
    saved(!name.isEmpty(), logsDir_);
    if (!name.isEmpty()) {
        AddLogEvent({.kind = EventKind::OverflowSave,
                     .body = QStringLiteral("  ログを自動保存しました。")});
        return;
    }
    // Clearing lines that were not saved would lose them: keep them for the next try,
    // in front of what was logged meanwhile (after its title line).
    const QStringList meanwhile = model_.lines();
    lines.reserve(lines.size() + meanwhile.size());
    for (qsizetype i = 1; i < meanwhile.size(); ++i)
        lines.append(meanwhile.at(i));
    model_.reset(lines);
    emit selectRow(model_.count() - 1);
}

} // namespace zw::log
