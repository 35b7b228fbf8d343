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

QDateTime EventLog::now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

void EventLog::addTitleLine() { model_.append(appTitle_); }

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

void EventLog::AddLogLine(const QString& body) { model_.append(stampNow() + body); }

void EventLog::AddLogEvent(const LogEvent& event) {
    const QString line = stampNow() + event.body;
    model_.append(line);
    emit eventLogged(event, line);
}

void EventLog::clearToTitle() { model_.reset({appTitle_}); }

QString EventLog::NextLogFileName() const {
    return log::NextLogFileName(logsDir_, now().date(), pump_);
}

QString EventLog::SaveLogFile() {
    if (!ensureLogFolder(logsDir_))
        return {};
    // Another writer may take the free name between the probe and the create; try the next.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = NextLogFileName();
        if (writeLines(name, model_.lines(), /*newOnly=*/true))
            return name;
        if (!QFile::exists(name))
            return {};
    }
    return {};
}

bool EventLog::saveAs(const QString& chosenName) {
    return writeLines(withTxtSuffix(chosenName), model_.lines(), /*newOnly=*/false);
}

void EventLog::CheckLogOverflow(bool autoSave) {
    const int count = model_.count();
    if (count > LogLineLimit) {
        if (autoSave)
            SaveLogFile();
        clearToTitle();
        AddLogEvent({.kind = EventKind::OverflowSave,
                     .body = QStringLiteral("  ログを自動保存しました。")});
    }
    emit selectRow(count - 1 < model_.count() ? count - 1 : -1);
}

} // namespace zw::log
