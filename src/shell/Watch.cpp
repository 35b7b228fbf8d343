#include "Watch.h"
#include "Startup.h"

#include "platform/LocaleText.h"

namespace zw::shell {

QString trayTooltip(const QString& tip) {
    return platform::cutToBytes(tip, TrayTipBytes);
}

Watch::Watch(settings::SettingsStore& store, log::EventLog& log, const platform::Platform& platform,
             QObject* parent)
    : QObject(parent), store_(store), log_(log), platform_(platform) {
    label1_[3] = QStringLiteral("Label1");
    lblSoJu_[3] = QStringLiteral("Label2");
    connect(&Timer1, &QTimer::timeout, this, [this] {
        if (onMonitoringTick)
            onMonitoringTick();
    });
    connect(&Timer2, &QTimer::timeout, this, [this] {
        if (onDisconnectTick)
            onDisconnectTick();
    });
    connect(&Timer3, &QTimer::timeout, this, [this] {
        const bool online = isOnline();
        if (onConnectionPoll)
            onConnectionPoll(online);
    });
    // The monitoring tick runs from creation on, before any start.
    Timer1.start(1000);
}

bool Watch::isOnline() const {
    return platform_.connectivity && platform_.connectivity->state().online;
}

void Watch::readSettings() {
    if (store_.ReadSettings() != settings::ReadResult::Ok)
        emit settingsReadFailed();
}

void Watch::prepare() {
    if (platform_.connectivity) {
        if (auto line = display::localAddressLine(platform_.connectivity->localIPv4()))
            setLabel1(4, *line);
    }
    if (platform_.interfaces) {
        interfaces_ = display::InterfaceList::read(*platform_.interfaces);
        if (auto last = interfaces_.lastEntryText())
            setLblSoJu(3, *last);
    }
    UpdateTray();
    readSettings();
    setLabel1(3, QStringLiteral("ﾛｸﾞ間隔 : ") + settings().WatchInterval + QStringLiteral(" 秒"));
    emit logColorsChanged();
    if (!isOnline()) {
        ListActive = false;
        emit connectionListCleared();
    } else {
        ListActive = true;
    }
}

void Watch::setButtons(Buttons b) {
    if (b == buttons_)
        return;
    buttons_ = b;
    emit buttonsChanged();
}

void Watch::setTrayTip(const QString& tip) {
    trayTip_ = tip;
}

void Watch::setIcon(TrayIcon icon) {
    icon_ = icon;
}

void Watch::setServerName(const QString& name) {
    serverName_ = name;
    emit labelChanged();
}

void Watch::setLabel1(int i, const QString& text) {
    label1_.at(size_t(i)) = text;
    emit labelChanged();
}

void Watch::setLblSoJu(int i, const QString& text) {
    lblSoJu_.at(size_t(i)) = text;
    emit labelChanged();
}

void Watch::StartWatch() {
    const QString uptime = UptimeText(platform_.system ? platform_.system->uptimeMs() : 0);
    setTrayTip(TrayTipWatching);
    Buttons b = buttons_;
    b.start = false;
    setButtons(b);
    log_.AddLogEvent({.kind = log::EventKind::WatchStarted,
                      .body = QStringLiteral("  監視を開始しました。") + uptime});
    b.options = false;
    b.save = false;
    b.stop = true;
    setButtons(b);
    const int interval = settings::watchIntervalMs(settings().WatchInterval);
    if (interval > 0)
        Timer1.setInterval(interval);
    else
        Timer1.stop(); // an interval of 0 leaves the tick silent
    UpdateTray();
}

void Watch::Command4() {
    Timer3.start(200);
    emit logColorsChanged();
    ShownIconState = IconOff;
    setIcon(TrayIcon::Idle);
    emit trayChanged();
    setTrayTip(TrayTipWatching);
    UpdateTray();
    Timer1.start();
    StartWatch(); // sets the interval, or stops the tick when it would be 0
}

void Watch::Command5() {
    if (onStopped)
        onStopped();
    ShownIconState = IconOff;
    setIcon(TrayIcon::Idle);
    emit trayChanged();
    setTrayTip(TrayTipStopped);
    setButtons({.start = true, .stop = false, .options = true, .save = true});
    log_.AddLogEvent(
        {.kind = log::EventKind::WatchStopped, .body = QStringLiteral("  監視を停止しました。")});
    UpdateTray();
    Timer1.stop();
}

void Watch::sessionEnding() {
    if (settings().AutoSaveLog == 0)
        return;
    log_.AddLogEvent({.kind = log::EventKind::WatchStopped,
                      .body = QStringLiteral("  Windowsが終了されました。")});
    log_.SaveLogFile();
}

void Watch::exitSaves(bool dnsCache) {
    if (dnsCache && writeDnsCache)
        writeDnsCache();
    if (settings().AutoSaveLog != 0)
        log_.SaveLogFile();
}

} // namespace zw::shell
