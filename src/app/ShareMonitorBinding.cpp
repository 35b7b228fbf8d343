/*
 * Joins the share monitor to the watch in both directions. Signals of the watch drive the
 * monitor's timers, its stop and the writing of the DNS cache; the monitor in turn calls back
 * through PassHost, and those calls are forwarded to the watch, its store and its log, or to
 * optional callbacks set from outside. The session lists come from the caller or are made here,
 * and the rest of the code uses them the same way in both cases.
 */
#include "ShareMonitorBinding.h"

#include "platform/NameLookup.h"

#include <QSettings>

namespace zw::app {

// Each list is chosen on its own, so a caller may pass one and leave the other null. The own lists
// are declared before the plain pointers and so are built first; reordering these members would
// make the pointers read an unbuilt unique_ptr.
ShareMonitorBinding::ShareMonitorBinding(shell::Watch& watch, const QSettings& userStore,
                                         const QString& dataDir,
                                         share_monitor::ComputerUserModel* sessions,
                                         share_monitor::ComputerUserModel* queue, QObject* parent)
    : QObject(parent), watch_(watch),
      ownSessions_(sessions ? nullptr : std::make_unique<share_monitor::ComputerUserModel>()),
      ownQueue_(queue ? nullptr : std::make_unique<share_monitor::ComputerUserModel>()),
      sessions_(sessions ? sessions : ownSessions_.get()), queue_(queue ? queue : ownQueue_.get()) {
    const platform::Platform& p = watch_.platform();
    // A plain pointer that the cache's lookup and the monitor both keep, so the watch's platform
    // must outlive them.
    const platform::NameResolver* resolver = p.resolver.get();
    dnsCache_ = std::make_unique<share_monitor::CDictionary>(
        userStore, dataDir, [resolver](const QString& address) {
            // With no resolver the address stands in for its own name, so the lookup still gives
            // an answer.
            return resolver ? platform::NameLookup(*resolver).ReverseLookup(address) : address;
        });
    // The monitor gets this object as its host and the services as plain pointers, null where the
    // platform has none.
    monitor_ = std::make_unique<share_monitor::ShareMonitor>(
        *this, share_monitor::GatherServices{p.interfaces.get(), p.connectivity.get(),
                                             p.server.get(), resolver});

    // Connected only now because the handlers dereference the monitor and the cache without a
    // check.
    connect(&watch_, &shell::Watch::monitoringTick, this, [this] { monitor_->Timer1(); });
    connect(&watch_, &shell::Watch::disconnectTick, this, [this] { monitor_->Timer2(); });
    connect(&watch_, &shell::Watch::stopping, this, [this] { monitor_->stopped(); });
    connect(&watch_, &shell::Watch::dnsCacheWanted, this, [this] { dnsCache_->WriteCache(); });
}

ShareMonitorBinding::~ShareMonitorBinding() {
    // The watch's signals stop reaching the monitor before it goes.
    watch_.disconnect(this);
    // Reset here in the body, while the lists and the PassHost methods are still whole, in case
    // the monitor calls back as it ends.
    monitor_.reset();
}

// This and the two lists below are references into the watch's store, not copies, so a later
// change there shows at the next read.
const settings::Settings& ShareMonitorBinding::settings() const {
    return watch_.store().values;
}
const settings::ComputerList& ShareMonitorBinding::allowList() const {
    return watch_.store().AllowList;
}
const settings::ComputerList& ShareMonitorBinding::denyList() const {
    return watch_.store().DenyList;
}

bool ShareMonitorBinding::serverFeatures() const {
    return watch_.serverFeatures();
}

QString ShareMonitorBinding::serverName() const {
    // A source that is set decides alone: even an empty name from it is returned, without falling
    // back to the computer name.
    if (serverNameSource)
        return serverNameSource();
    const auto& system = watch_.platform().system;
    // Empty when the platform has no system service or that service knows no name.
    return system ? system->computerName().value_or(QString()) : QString();
}

std::optional<platform::InterfaceRow> ShareMonitorBinding::watchedInterface() const {
    return watch_.watchedInterface();
}
std::optional<double> ShareMonitorBinding::receivedBytes() const {
    return watch_.receivedBytes();
}
std::optional<double> ShareMonitorBinding::sentBytes() const {
    return watch_.sentBytes();
}

void ShareMonitorBinding::setReceivedBytes(double octets) {
    watch_.setReceivedBytes(octets);
}
void ShareMonitorBinding::setSentBytes(double octets) {
    watch_.setSentBytes(octets);
}
void ShareMonitorBinding::setLabel1(int i, const QString& text) {
    watch_.setLabel1(i, text);
}

QString ShareMonitorBinding::updateConnectionText(std::uint32_t flags) {
    // The update has to come first, as the text is read back from the same status object.
    watch_.connectionStatus().UpdateConnectionText(flags);
    return watch_.connectionStatus().text();
}

void ShareMonitorBinding::graphSample(double value) {
    // The check is needed because calling an empty std::function throws; the other callbacks here
    // are guarded in the same way.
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
    // Any nonzero setting counts as on, so 1 and 2 act alike.
    watch_.log().CheckLogOverflow(watch_.settings().AutoSaveLog != 0);
}

void ShareMonitorBinding::setTrayTip(const QString& tip) {
    watch_.setTrayTip(tip);
}
namespace {

// Idle maps to Idle and every other state to Sessions.
shell::TrayIcon trayIconOf(share_monitor::SessionIcon state) {
    return state == share_monitor::SessionIcon::Idle ? shell::TrayIcon::Idle
                                                     : shell::TrayIcon::Sessions;
}

// The way back for reading the watch's icon: no icon stays no icon, Sessions stays Sessions, and
// whatever else the tray shows reads as Idle.
std::optional<share_monitor::SessionIcon> sessionIconOf(std::optional<shell::TrayIcon> icon) {
    if (!icon)
        return std::nullopt;
    return *icon == shell::TrayIcon::Sessions ? share_monitor::SessionIcon::Sessions
                                              : share_monitor::SessionIcon::Idle;
}

} // namespace

std::optional<share_monitor::SessionIcon> ShareMonitorBinding::iconState() const {
    return sessionIconOf(watch_.iconState());
}
void ShareMonitorBinding::setIconState(share_monitor::SessionIcon state) {
    watch_.setIconState(trayIconOf(state));
}
std::optional<share_monitor::SessionIcon> ShareMonitorBinding::shownIconState() const {
    return sessionIconOf(watch_.shownIconState());
}

void ShareMonitorBinding::showIconState(share_monitor::SessionIcon state) {
    watch_.showIconState(trayIconOf(state));
}

void ShareMonitorBinding::updateTray() {
    watch_.updateTray();
}

void ShareMonitorBinding::setDisconnectInterval(int ms) {
    watch_.armDisconnect(ms);
}

void ShareMonitorBinding::beep() {
    if (onBeep)
        onBeep();
}

void ShareMonitorBinding::raiseAlert(const QString& text) {
    if (onAlert)
        onAlert(text);
}

// Raises both kinds of alert, first the named parts and then the text through raiseAlert. A caller
// that also calls raiseAlert with the same text would have it shown twice.
void ShareMonitorBinding::raiseSessionAlert(const QString& computer, const QString& user,
                                            const QString& address, const QString& text) {
    if (onSessionAlert)
        onSessionAlert(computer, user, address);
    raiseAlert(text);
}

} // namespace zw::app
