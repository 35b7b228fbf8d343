/*
 * Keeps the watch's state and its three timers, and reports changes through signals. prepare()
 * fills in the address, interface list and settings; start() and startAtLaunch() both go through
 * beginWatching(), which switches the buttons, logs the start and sets the tick's interval, and
 * stop() reverses that. The button set doubles as the running state, since watching() reads its
 * stop flag. The store, log and platform are held by reference and must outlive this object.
 */
#include "Watch.h"
#include "Startup.h"

#include "display/TrafficFigure.h"
#include "platform/LocaleText.h"

namespace zw::shell {

QString trayTooltip(const QString& tip) {
    return platform::cutToBytes(tip, TrayTipBytes);
}

Watch::Watch(settings::SettingsStore& store, log::EventLog& log, const platform::Platform& platform,
             QObject* parent)
    : QObject(parent), store_(store), log_(log), platform_(platform) {
    label1_[3] = QStringLiteral("Label1");
    monitorTimer_.setObjectName(QStringLiteral("monitoringTimer"));
    disconnectTimer_.setObjectName(QStringLiteral("disconnectTimer"));
    pollTimer_.setObjectName(QStringLiteral("pollTimer"));
    connect(&monitorTimer_, &QTimer::timeout, this, &Watch::monitoringTick);
    connect(&disconnectTimer_, &QTimer::timeout, this, &Watch::disconnectTick);
    connect(&pollTimer_, &QTimer::timeout, this, [this] { emit connectionPoll(isOnline()); });
    // The monitoring tick runs from creation on, before any start.
    monitorTimer_.start(1000);
}

bool Watch::isOnline() const {
    return platform_.connectivity && platform_.connectivity->state().online;
}

bool Watch::serverFeatures() const {
    return platform_.system && platform_.system->serverFeatures();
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
        // The list's last entry becomes the watched interface; without one the earlier caption
        // stays.
        if (auto last = interfaces_.lastEntryText())
            setWatchedInterface(*last);
    }
    updateTray();
    // Comes before the label below, which quotes WatchInterval from the store.
    readSettings();
    setLabel1(3, tr("ﾛｸﾞ間隔 : %1 秒").arg(settings().WatchInterval));
    emit logColorsChanged();
    onlineAtLoad_ = isOnline();
    if (!onlineAtLoad_)
        emit connectionListCleared();
}

void Watch::setButtons(Buttons b) {
    // An unchanged set emits nothing, so beginWatching() on a running watch raises no
    // buttonsChanged.
    if (b == buttons_)
        return;
    buttons_ = b;
    emit buttonsChanged();
}

void Watch::setTrayTip(const QString& tip) {
    // Only stores the text; callers follow up with updateTray() to announce it.
    trayTip_ = tip;
}

void Watch::showIconState(TrayIcon state) {
    icon_ = state;
    shownIconState_ = state;
    updateTray();
}

void Watch::settleIconStates() {
    iconState_ = TrayIcon::Idle;
    shownIconState_ = TrayIcon::Idle;
}

void Watch::armDisconnect(int ms) {
    if (ms <= 0)
        disconnectTimer_.stop();
    else
        disconnectTimer_.start(ms);
}

void Watch::setServerName(const QString& name) {
    serverName_ = name;
    emit labelChanged();
}

void Watch::setLabel1(int i, const QString& text) {
    // at() throws for an index outside 0 to 4; a negative one turns into a huge size_t and throws
    // too.
    label1_.at(size_t(i)) = text;
    emit labelChanged();
}

QString Watch::lblSoJu(int i) const {
    switch (i) {
    case 0:
        return receivedBytes_ ? display::trafficFigureText(*receivedBytes_) : QString();
    case 1:
        return sentBytes_ ? display::trafficFigureText(*sentBytes_) : QString();
    case 3:
        return watchedText_;
    default:
        return {};
    }
}

void Watch::setReceivedBytes(double octets) {
    receivedBytes_ = octets;
    emit labelChanged();
}

void Watch::setSentBytes(double octets) {
    sentBytes_ = octets;
    emit labelChanged();
}

void Watch::setWatchedInterface(const QString& caption) {
    watchedText_ = caption;
    watchedRow_ = display::rowFromLabel(caption);
    emit labelChanged();
}

std::optional<platform::InterfaceRow> Watch::watchedInterface() const {
    // The number comes from text the user may have typed, so it can lie past the end of the list;
    // such a caption names no interface.
    if (watchedRow_ && *watchedRow_ < interfaces_.rows.size())
        return interfaces_.rows[*watchedRow_];
    return std::nullopt;
}

void Watch::beginWatching() {
    const QString uptime = UptimeText(platform_.system ? platform_.system->uptimeMs() : 0);
    setTrayTip(tr(TrayTipWatchingText));
    Buttons b = buttons_;
    // The buttons change in two steps: from the stopped state, start goes off first, and
    // watching() stays false until the log line has been added.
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
        monitorTimer_.setInterval(interval);
    else
        monitorTimer_.stop(); // an interval of 0 leaves the tick silent
    updateTray();
}

void Watch::startAtLaunch() {
    beginWatching();
    startPoll();
}

void Watch::startPoll() {
    // A running poll only begins its interval anew; the switch is announced just when it was
    // stopped before.
    const bool was = pollTimer_.isActive();
    pollTimer_.start(pollIntervalMs_);
    if (!was)
        emit connectionPollSwitched(true);
}

void Watch::setConnectionPollInterval(int ms) {
    pollIntervalMs_ = ms;
    if (pollTimer_.isActive())
        pollTimer_.start(ms);
}

void Watch::start() {
    startPoll();
    emit logColorsChanged();
    shownIconState_ = TrayIcon::Idle;
    icon_ = TrayIcon::Idle;
    emit trayChanged();
    setTrayTip(tr(TrayTipWatchingText));
    updateTray();
    // Needed after a stop or a zero interval, because setInterval() in beginWatching() doesn't
    // start a stopped timer. startAtLaunch() relies on the constructor's start instead.
    monitorTimer_.start();
    beginWatching(); // sets the interval, or stops the tick when it would be 0
}

void Watch::stop() {
    emit stopping();
    shownIconState_ = TrayIcon::Idle;
    icon_ = TrayIcon::Idle;
    emit trayChanged();
    setTrayTip(tr(TrayTipStoppedText));
    // From here watching() is false, before the closing log line is added.
    setButtons({.start = true, .stop = false, .options = true, .save = true});
    log_.AddLogEvent(
        {.kind = log::EventKind::WatchStopped, .body = QStringLiteral("  監視を停止しました。")});
    updateTray();
    monitorTimer_.stop();
    // The connection list stops with the watch: no update, alert or log line until a start.
    if (pollTimer_.isActive()) {
        pollTimer_.stop();
        emit connectionPollSwitched(false);
    }
}

void Watch::sessionEnding() {
    if (settings().AutoSaveLog == 0)
        return;
    // Added before the save, so that the log being saved already holds the closing line.
    log_.AddLogEvent({.kind = log::EventKind::WatchStopped,
                      .body = QStringLiteral("  システムが終了されました。")});
    log_.SaveLogFile();
}

void Watch::exitSaves(bool dnsCache) {
    // The DNS cache request doesn't depend on AutoSaveLog, which decides only about the log.
    if (dnsCache)
        emit dnsCacheWanted();
    if (settings().AutoSaveLog != 0)
        log_.SaveLogFile();
}

} // namespace zw::shell
