#pragma once

#include "display/ConnectionStatus.h"
#include "display/InterfaceList.h"
#include "log/EventLog.h"
#include "platform/Platform.h"
#include "settings/SettingsStore.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <functional>

namespace zw::shell {

inline const QString TrayTipWatching = QStringLiteral("Zelk_PC監視  －監視中－");
inline const QString TrayTipStopped = QStringLiteral("Zelk_PC監視  －停止中－");
inline const QString IconOff = QStringLiteral("zelknetoff.ico");
inline const QString IconOn = QStringLiteral("zelkneton.ico");
// The tooltip field holds 63 bytes and a terminating zero.
inline constexpr int TrayTipBytes = 63;

enum class TrayIcon {
    BuiltIn = 0,   // until the first start, stop or session pass
    Idle = 101,    // watch stopped or no session
    Sessions = 102 // sessions present
};

// The tooltip as the tray shows it: cut to its byte field without splitting a character.
QString trayTooltip(const QString& tip);

// The watch itself, without any window: start and stop, the three timers, the tray
// state, the status texts. The main window and the headless mode both drive this.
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

    void StartWatch();
    void Command4(); // start button
    void Command5(); // stop button
    void UpdateTray() { emit trayChanged(); }
    // The session ends (logout, SIGTERM): closing line and save, as the settings say.
    void sessionEnding();
    // ExitProgram after the user's consent: DNS cache when asked, the log as the settings say.
    void exitSaves(bool writeDnsCache);

    const QString& trayTip() const { return trayTip_; }
    void setTrayTip(const QString& tip);
    TrayIcon icon() const { return icon_; }
    void setIcon(TrayIcon icon);
    QString IconState;
    QString ShownIconState;
    // "NT" when the server features exist (always on Linux), else "98".
    QString OsKind;

    // The computer name shown in txtServerName.
    const QString& serverName() const { return serverName_; }
    void setServerName(const QString& name);

    Buttons buttons() const { return buttons_; }
    bool watching() const { return buttons_.stop; }

    const QString& label1(int i) const { return label1_.at(size_t(i)); }
    void setLabel1(int i, const QString& text);
    const QString& lblSoJu(int i) const { return lblSoJu_.at(size_t(i)); }
    void setLblSoJu(int i, const QString& text);

    const display::InterfaceList& interfaceList() const { return interfaces_; }
    display::ConnectionStatus& connectionStatus() { return connection_; }
    bool ListActive = false;
    bool isOnline() const;

    QTimer Timer1; // monitoring tick
    QTimer Timer2; // automatic disconnect
    QTimer Timer3; // connection list poll

    // Filled by the subsystems that run on each timer; empty ones do nothing.
    std::function<void()> onMonitoringTick;
    std::function<void()> onDisconnectTick;
    std::function<void(bool online)> onConnectionPoll;
    std::function<void()> onStopped;     // before anything else of the stop button
    std::function<void()> writeDnsCache; // at exit when the user asks for it

signals:
    void trayChanged();
    void buttonsChanged();
    void labelChanged();
    void logColorsChanged();
    void settingsReadFailed();
    // The connection list is switched off and emptied (offline at load).
    void connectionListCleared();

private:
    void setButtons(Buttons b);
    void readSettings();

    settings::SettingsStore& store_;
    log::EventLog& log_;
    const platform::Platform& platform_;
    QString trayTip_;
    QString serverName_;
    TrayIcon icon_ = TrayIcon::BuiltIn;
    Buttons buttons_;
    std::array<QString, 5> label1_;
    std::array<QString, 4> lblSoJu_;
    display::InterfaceList interfaces_;
    display::ConnectionStatus connection_;
};

} // namespace zw::shell
