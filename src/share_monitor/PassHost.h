#pragma once

#include "ComputerUserModel.h"

#include "log/LogEvent.h"
#include "platform/NetworkInterfaces.h"
#include "settings/ComputerList.h"
#include "settings/Settings.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace zw::share_monitor {

// The tray icon a pass decides on.
enum class SessionIcon { Idle, Sessions };

// Everything a monitoring tick reads and writes outside itself: the main window's labels,
// lists, tray and timers, the settings and the log. The watch provides it (with or without
// windows); tests provide a recording one. All calls happen on the UI thread.
class PassHost {
public:
    virtual ~PassHost() = default;

    // Read.
    virtual const settings::Settings& settings() const = 0;
    virtual const settings::ComputerList& allowList() const = 0;
    virtual const settings::ComputerList& denyList() const = 0;
    // Whether the server features exist: only then are sessions enumerated.
    virtual bool serverFeatures() const = 0;
    virtual QString serverName() const = 0; // txtServerName
    // The interface whose traffic is counted: the row of the interface list that the
    // interface label names; none when it names none.
    virtual std::optional<platform::InterfaceRow> watchedInterface() const = 0;
    // This tick's figures, octets received and sent since the last tick (the labels
    // lblSoJu(0) and lblSoJu(1)); none before the first tick.
    virtual std::optional<double> receivedBytes() const = 0;
    virtual std::optional<double> sentBytes() const = 0;

    // Status texts and the traffic graph.
    virtual void setReceivedBytes(double octets) = 0;
    virtual void setSentBytes(double octets) = 0;
    virtual void setLabel1(int i, const QString& text) = 0;
    // Rebuilds the connection-state text from the flags and returns it.
    virtual QString updateConnectionText(std::uint32_t flags) = 0;
    virtual void graphSample(double value) = 0;

    // The event log.
    virtual void addLogLine(const QString& body) = 0;
    // The same line for an event with typed fields; a host without readers of the fields
    // logs the line only.
    virtual void addLogEvent(const log::LogEvent& event) { addLogLine(event.body); }
    virtual void checkLogOverflow() = 0;

    // ListView2 (sessions) and ListView1 (disconnect queue).
    virtual ComputerUserModel& sessionList() = 0;
    virtual ComputerUserModel& disconnectQueue() = 0;

    // Tray: the tooltip, the icon decided on and the one shown (none before start-up),
    // the icon itself.
    virtual void setTrayTip(const QString& tip) = 0;
    virtual std::optional<SessionIcon> iconState() const = 0;
    virtual void setIconState(SessionIcon state) = 0;
    virtual std::optional<SessionIcon> shownIconState() const = 0;
    // Shows the icon of a state on the window and the tray; the shown state := state.
    virtual void showIconState(SessionIcon state) = 0;
    virtual void updateTray() = 0;

    // Timer2's interval: 0 disarms it.
    virtual void setDisconnectInterval(int ms) = 0;
    virtual void beep() = 0;
    // One alert window with this text.
    virtual void raiseAlert(const QString& text) = 0;
    // The alert about a session, with what it names.
    virtual void raiseSessionAlert(const QString& computer, const QString& user,
                                   const QString& address, const QString& text) {
        (void)computer;
        (void)user;
        (void)address;
        raiseAlert(text);
    }
};

} // namespace zw::share_monitor
