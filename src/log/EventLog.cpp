#include "EventLog.h"
#include "LogFiles.h"

#include <QFile>

namespace zw::log {

QString LogStamp(const QDateTime& now) {
    return QLatin1Char('[') + now.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) +
           QLatin1Char(']');
}

EventLog::EventLog(QString appTitle, QString logsDir, Clock clock, QObject* parent)
    : QObject(parent), appTitle_(std::move(appTitle)), logsDir_(std::move(logsDir)),
      clock_(std::move(clock)) {}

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
    emit saveFailed(QStringLiteral("ログを保存できませんでした: %1").arg(what));
}

QString EventLog::SaveLogFile() {
    QString name;
    if (ensureLogFolder(logsDir_)) {
        // Another writer may take the free name between the probe and the create; try the
        // next. A write that failed removed its file, which ends the search.
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QString next = NextLogFileName();
            if (writeLines(next, model_.lines(), /*newOnly=*/true)) {
                name = next;
                break;
            }
            if (!QFile::exists(next))
                break;
        }
    }
    saved(!name.isEmpty(), logsDir_);
    return name;
}

bool EventLog::saveAs(const QString& chosenName) {
    const QString path = withTxtSuffix(chosenName);
    const bool ok = writeLines(path, model_.lines(), /*newOnly=*/false);
    saved(ok, path);
    return ok;
}

void EventLog::CheckLogOverflow(bool autoSave) {
    const int count = model_.count();
    if (count > LogLineLimit) {
        // Clearing lines that were not saved would lose them: keep them for the next try.
        if (autoSave && SaveLogFile().isEmpty()) {
            emit selectRow(count - 1);
            return;
        }
        clearToTitle();
        AddLogEvent({.kind = EventKind::OverflowSave,
                     .body = QStringLiteral("  ログを自動保存しました。")});
    }
    emit selectRow(count - 1 < model_.count() ? count - 1 : -1);
}

} // namespace zw::log
