#pragma once

#include "display/ConnectionStatus.h"
#include "display/InterfaceList.h"
#include "log/EventLog.h"
#include "platform/Platform.h"
#include "settings/SettingsStore.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <optional>

namespace zw::shell {

// The tray's tooltips; the texts are translated where they are set.
inline constexpr const char* TrayTipWatchingText =
    QT_TRANSLATE_NOOP("zw::shell::Watch", "Zelk_PC監視  －監視中－");
inline constexpr const char* TrayTipStoppedText =
    QT_TRANSLATE_NOOP("zw::shell::Watch", "Zelk_PC監視  －停止中－");
inline const QString TrayTipWatching = QString::fromUtf8(TrayTipWatchingText);
inline const QString TrayTipStopped = QString::fromUtf8(TrayTipStoppedText);
// The tooltip field holds 63 bytes and a terminating zero.
inline constexpr int TrayTipBytes = 63;

enum class TrayIcon {
    BuiltIn,  // until the first start, stop or change of the session state
    Idle,     // watch stopped or no session
    Sessions, // sessions present
};

// The tooltip as the tray shows it: cut to its byte field without splitting a character.
QString trayTooltip(const QString& tip);

// The watch itself, without any window: start and stop, the three timers, the tray
// state, the status texts. The main window and the headless mode both drive this; the
// subsystems hang on its signals.
class Watch : public QObject {
    Q_OBJECT
public:
    Watch(settings::SettingsStore& store, log::EventLog& log, const platform::Platform& platform,
          QObject* parent = nullptr);

    struct Buttons {
        bool start = true;   // Command4
        bool stop = false;   // Command5
        bool options = true; // cmdOPTION
        bool save = true;    // Command6
        bool operator==(const Buttons&) const = default;
    };

    settings::SettingsStore& store() { return store_; }
    settings::Settings& settings() { return store_.values; }
    log::EventLog& log() { return log_; }
    const platform::Platform& platform() const { return platform_; }

    // The load sequence's work that is not about widgets: local address, interface
    // list, the second settings read, the interval label and the online test.
    void prepare();

    // The start button: the connection poll, the idle icon, then the watch.
    void start();
    // The stop button: the watch, its ticks and the connection poll.
    void stop();
    // The start at launch, when the settings ask for it: the watch and the connection
    // poll; the icon stays as it is until the first pass.
    void startAtLaunch();
    // The session ends (logout, SIGTERM): closing line and save, as the settings say.
    void sessionEnding();
    // The end of the program after the user's consent: DNS cache when asked, the log as
    // the settings say.
    void exitSaves(bool writeDnsCache);

    // The automatic disconnect: fires every ms while armed; 0 or less disarms it.
    void armDisconnect(int ms);
    bool disconnectArmed() const { return disconnectTimer_.isActive(); }
    int disconnectIntervalMs() const { return disconnectTimer_.interval(); }
    bool ticking() const { return monitorTimer_.isActive(); }
    int tickIntervalMs() const { return monitorTimer_.interval(); }
    bool polling() const { return pollTimer_.isActive(); }
    int pollIntervalMs() const { return pollTimer_.interval(); }
    // The connection poll's interval (200 ms; slower while connection events tell what
    // happens). Takes effect at once when the poll runs, else at its start.
    void setConnectionPollInterval(int ms);
    int connectionPollInterval() const { return pollIntervalMs_; }

    const QString& trayTip() const { return trayTip_; }
    void setTrayTip(const QString& tip);
    TrayIcon icon() const { return icon_; }
    // The icon the last pass decided on, and the one last shown for it; none before
    // start-up settles them.
    std::optional<TrayIcon> iconState() const { return iconState_; }
    void setIconState(TrayIcon state) { iconState_ = state; }
    std::optional<TrayIcon> shownIconState() const { return shownIconState_; }
    // Shows the icon of a state on the window and the tray.
    void showIconState(TrayIcon state);
    // Start-up: both states idle, the built-in icon still shown.
    void settleIconStates();
    void updateTray() { emit trayChanged(); }

    // Whether this system has the server features: sessions, disconnect, tools.
    bool serverFeatures() const;

    // The computer name shown in txtServerName.
    const QString& serverName() const { return serverName_; }
    void setServerName(const QString& name);

    Buttons buttons() const { return buttons_; }
    bool watching() const { return buttons_.stop; }

    const QString& label1(int i) const { return label1_.at(size_t(i)); }
    void setLabel1(int i, const QString& text);
    // The traffic labels, derived: lblSoJu(0) and (1) the received and sent figures,
    // lblSoJu(3) the watched interface's caption; lblSoJu(2) stays empty.
    QString lblSoJu(int i) const;

    // This tick's traffic figures, octets since the last tick; none before the first tick.
    std::optional<double> receivedBytes() const { return receivedBytes_; }
    void setReceivedBytes(double octets);
    std::optional<double> sentBytes() const { return sentBytes_; }
    void setSentBytes(double octets);
    // The interface whose traffic is counted, chosen by a caption: an entry of the interface
    // list, or what the user typed in the options; the number it starts with names the row.
    const QString& watchedInterfaceText() const { return watchedText_; }
    void setWatchedInterface(const QString& caption);
    // The row of the interface list the caption names; none when it names none.
    std::optional<platform::InterfaceRow> watchedInterface() const;

    const display::InterfaceList& interfaceList() const { return interfaces_; }
    display::ConnectionStatus& connectionStatus() { return connection_; }
    bool isOnline() const;
    // Whether the PC was online when prepare() ran: the connection list starts switched on.
    bool onlineAtLoad() const { return onlineAtLoad_; }

signals:
    void trayChanged();
    void buttonsChanged();
    void labelChanged();
    void logColorsChanged();
    void settingsReadFailed();
    // The connection list is switched off and emptied (offline at load).
    void connectionListCleared();

    // The three timers.
    void monitoringTick();
    void disconnectTick();
    void connectionPoll(bool online);
    // The connection poll started (the start button, the start at launch) or stopped (the
    // stop button): the connection list, its alerts and its log follow it.
    void connectionPollSwitched(bool running);
    // The stop button, before anything else of it.
    void stopping();
    // At exit, when the user asks for the DNS cache to be kept.
    void dnsCacheWanted();

private:
    void setButtons(Buttons b);
    void readSettings();
    void beginWatching();
    void startPoll();

    settings::SettingsStore& store_;
    log::EventLog& log_;
    const platform::Platform& platform_;
    // Children named for the tests that drive the ticks themselves.
    QTimer monitorTimer_{this};    // the monitoring tick
    QTimer disconnectTimer_{this}; // the automatic disconnect
    QTimer pollTimer_{this};       // the connection list's poll
    int pollIntervalMs_ = 200;
    QString trayTip_;
    QString serverName_;
    TrayIcon icon_ = TrayIcon::BuiltIn;
    std::optional<TrayIcon> iconState_;
    std::optional<TrayIcon> shownIconState_;
    Buttons buttons_;
    std::array<QString, 5> label1_;
    std::optional<double> receivedBytes_;
    std::optional<double> sentBytes_;
    QString watchedText_ = QStringLiteral("Label2"); // the design text until the load
    std::optional<std::size_t> watchedRow_;
    display::InterfaceList interfaces_;
    display::ConnectionStatus connection_;
    bool onlineAtLoad_ = false;
};

} // namespace zw::shell
