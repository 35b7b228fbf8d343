/*
 * Connects the monitor and the watch in both directions. The watch's ticks and its stop arrive
 * through callbacks set in the constructor, and the monitor reaches settings, lists, labels, log
 * and tray through this object as its host. Sound, alerts and graph samples leave through optional
 * callbacks and are dropped where none is set. The platform services are passed on as raw
 * pointers, so the watch's platform must outlive this object.
 */
#include "ShareMonitorBinding.h"

#include "platform/NameLookup.h"

#include <QSettings>

namespace zw::shell {

// A model passed in is used but not owned; for a null one an own model is made. sessions_ and
// queue_ are initialised from the own pointers, so those must be declared before them in the
// class.
ShareMonitorBinding::ShareMonitorBinding(Watch& watch, const QSettings& userStore,
                                         const QString& dataDir,
                                         share_monitor::ComputerUserModel* sessions,
                                         share_monitor::ComputerUserModel* queue, QObject* parent)
    : QObject(parent), watch_(watch),
      ownSessions_(sessions ? nullptr : std::make_unique<share_monitor::ComputerUserModel>()),
      ownQueue_(queue ? nullptr : std::make_unique<share_monitor::ComputerUserModel>()),
      sessions_(sessions ? sessions : ownSessions_.get()), queue_(queue ? queue : ownQueue_.get()) {
    const platform::Platform& p = watch_.platform();
    const platform::NameResolver* resolver = p.resolver.get();
    // Without a resolver the look-up answers with the address itself. The lambda holds a bare
    // pointer, so the resolver must live as long as the cache can call it.
    dnsCache_ = std::make_unique<share_monitor::CDictionary>(
        userStore, dataDir, [resolver](const QString& address) {
            return resolver ? platform::NameLookup(*resolver).ReverseLookup(address) : address;
        });
    monitor_ = std::make_unique<share_monitor::ShareMonitor>(
        *this, share_monitor::GatherServices{p.interfaces.get(), p.connectivity.get(),
                                             p.server.get(), resolver});

    watch_.onMonitoringTick = [this] { monitor_->Timer1(); };
    watch_.onDisconnectTick = [this] { monitor_->Timer2(); };
    watch_.onStopped = [this] { monitor_->stopped(); };
    watch_.writeDnsCache = [this] { dnsCache_->WriteCache(); };
}

// The callbacks capture this, so they are cleared first; a later tick would otherwise call into a
// destroyed object. The monitor goes next, while the members it reaches through its host still
// exist, and its destructor waits for a running gather.
ShareMonitorBinding::~ShareMonitorBinding() {
    watch_.onMonitoringTick = nullptr;
    watch_.onDisconnectTick = nullptr;
    watch_.onStopped = nullptr;
    watch_.writeDnsCache = nullptr;
    monitor_.reset();
}

const settings::Settings& ShareMonitorBinding::settings() const {
    return watch_.store().values;
}
const settings::ComputerList& ShareMonitorBinding::allowList() const {
    return watch_.store().AllowList;
}
const settings::ComputerList& ShareMonitorBinding::denyList() const {
    return watch_.store().DenyList;
}

QString ShareMonitorBinding::osKind() const {
    const auto& system = watch_.platform().system;
    return system ? system->osKind() : QString();
}

// A serverNameSource, when set, wins over the system's computer name; with neither, the text is
// empty.
QString ShareMonitorBinding::serverName() const {
    if (serverNameSource)
        return serverNameSource();
    const auto& system = watch_.platform().system;
    return system ? system->computerName().value_or(QString()) : QString();
}

QString ShareMonitorBinding::lblSoJu(int i) const {
    return watch_.lblSoJu(i);
}

std::vector<platform::InterfaceRow> ShareMonitorBinding::interfaceRows() const {
    return watch_.interfaceList().rows;
}

void ShareMonitorBinding::setLblSoJu(int i, const QString& text) {
    watch_.setLblSoJu(i, text);
}
void ShareMonitorBinding::setLabel1(int i, const QString& text) {
    watch_.setLabel1(i, text);
}

QString ShareMonitorBinding::updateConnectionText(std::uint32_t flags) {
    watch_.connectionStatus().UpdateConnectionText(flags);
    return watch_.connectionStatus().text();
}

void ShareMonitorBinding::graphSample(double value) {
    if (onGraphSample)
        onGraphSample(value);
}

void ShareMonitorBinding::addLogLine(const QString& body) {
    watch_.log().AddLogLine(body);
}

void ShareMonitorBinding::addLogEvent(const log::LogEvent& event) {
    watch_.log().AddLogEvent(event);
}

void ShareMonitorBinding::checkLogOverflow() {
    watch_.log().CheckLogOverflow(watch_.settings().AutoSaveLog != 0);
}

void ShareMonitorBinding::setTrayTip(const QString& tip) {
    watch_.setTrayTip(tip);
}
QString ShareMonitorBinding::iconState() const {
    return watch_.IconState;
}
void ShareMonitorBinding::setIconState(const QString& state) {
    watch_.IconState = state;
}
QString ShareMonitorBinding::shownIconState() const {
    return watch_.ShownIconState;
}

// Unlike setIconState, which only stores a text, this changes the icon, and any state but IconOff
// gives the Sessions one. UpdateTray comes last, once the icon and ShownIconState are both set.
void ShareMonitorBinding::showIconState(const QString& state) {
    watch_.setIcon(state == share_monitor::IconOff ? TrayIcon::Idle : TrayIcon::Sessions);
    watch_.ShownIconState = state;
    watch_.UpdateTray();
}

void ShareMonitorBinding::updateTray() {
    watch_.UpdateTray();
}

// Zero or a negative interval disarms the disconnect, while 5000 starts Timer2 with 5000 ms.
void ShareMonitorBinding::setDisconnectInterval(int ms) {
    if (ms <= 0)
        watch_.Timer2.stop();
    else
        watch_.Timer2.start(ms);
}

void ShareMonitorBinding::beep() {
    if (onBeep)
        onBeep();
}

void ShareMonitorBinding::raiseAlert(const QString& text) {
    if (onAlert)
        onAlert(text);
}

} // namespace zw::shell
