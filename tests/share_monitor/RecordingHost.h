#pragma once

#include "display/ConnectionStatus.h"
#include "display/InterfaceList.h"
#include "display/TrafficFigure.h"
#include "share_monitor/PassHost.h"

#include <QAbstractItemModelTester>
#include <QStringList>

#include <array>
#include <vector>

namespace zw::test {

// A PassHost that keeps what a tick does, in plain members, plus a trace of the order.
struct RecordingHost : share_monitor::PassHost {
    settings::Settings set = settings::Settings::defaults();
    settings::ComputerList allow{};
    settings::ComputerList deny{};
    bool features = true;
    QString server = QStringLiteral("SERVER1");
    // The traffic labels as the window derives them; soju[3] names the watched row.
    std::array<QString, 4> soju{QString(), QString(), QString(), QStringLiteral("Label2")};
    // Empty until a figure has been set, which differs from a figure of 0.
    std::optional<double> received, sent;
    std::array<QString, 5> label1;
    std::vector<platform::InterfaceRow> rows;
    display::ConnectionStatus connection;

    std::vector<double> graph;
    QStringList log;                   // bodies
    // log:: still names the namespace here although a member log exists, because look-up of a name
    // before :: ignores data members.
    std::vector<log::LogEvent> events; // those logged with typed fields
    int overflowChecks = 0;
    share_monitor::ComputerUserModel sessions, queue;
    // The testers take the addresses of the models, so they are declared after them and destroyed
    // before them. In Fatal mode a model that breaks the item model rules aborts the run at once,
    // not at a later check.
    QAbstractItemModelTester sessionsTester{&sessions,
                                            QAbstractItemModelTester::FailureReportingMode::Fatal};
    QAbstractItemModelTester queueTester{&queue,
                                         QAbstractItemModelTester::FailureReportingMode::Fatal};
    QString trayTip;
    // icon is the state last decided, shown the one last displayed. Both begin at Idle, so a first
    // pass without sessions has no icon change to show.
    std::optional<share_monitor::SessionIcon> icon = share_monitor::SessionIcon::Idle;
    std::optional<share_monitor::SessionIcon> shown = share_monitor::SessionIcon::Idle;
    std::vector<share_monitor::SessionIcon> iconsShown;
    int trayUpdates = 0;
    // Intervals in milliseconds in the order they were set, 0 for disarming: one violation in a
    // pass leaves {0, 10}.
    std::vector<int> timer2;
    int beeps = 0;
    QStringList alerts;
    QStringList trace; // one word per kind of call, in order

    const settings::Settings& settings() const override { return set; }
    const settings::ComputerList& allowList() const override { return allow; }
    const settings::ComputerList& denyList() const override { return deny; }
    bool serverFeatures() const override { return features; }
    QString serverName() const override { return server; }
    // The row is found through the label text in soju[3]. A label that yields no row, or a row
    // past the end of rows, gives nullopt; with rows empty, as at the start, that is the result
    // for any label.
    std::optional<platform::InterfaceRow> watchedInterface() const override {
        const auto row = display::rowFromLabel(soju[3]);
        if (row && *row < rows.size())
            return rows[*row];
        return std::nullopt;
    }
    std::optional<double> receivedBytes() const override { return received; }
    std::optional<double> sentBytes() const override { return sent; }
    // Keeps the number and its caption in step: a later pass reads the number, the caption is what
    // the label would show.
    void setReceivedBytes(double octets) override {
        received = octets;
        soju[0] = display::trafficFigureText(octets);
        trace << QStringLiteral("lblSoJu0");
    }
    void setSentBytes(double octets) override {
        sent = octets;
        soju[1] = display::trafficFigureText(octets);
        trace << QStringLiteral("lblSoJu1");
    }
    void setLabel1(int i, const QString& text) override {
        // at() throws for an index outside the five labels, and a negative i becomes a huge index
        // and throws too.
        label1.at(size_t(i)) = text;
        trace << QStringLiteral("Label1_%1").arg(i);
    }
    QString updateConnectionText(std::uint32_t flags) override {
        connection.UpdateConnectionText(flags);
        trace << QStringLiteral("connection");
        return connection.text();
    }
    void graphSample(double value) override {
        graph.push_back(value);
        trace << QStringLiteral("graph");
    }
    void addLogLine(const QString& body) override {
        log << body;
        trace << QStringLiteral("log");
    }
    void addLogEvent(const log::LogEvent& event) override {
        events.push_back(event);
        // Goes through addLogLine, so log holds the bodies of typed events as well and the trace
        // gets a single "log" for them.
        addLogLine(event.body);
    }
    void checkLogOverflow() override {
        ++overflowChecks;
        trace << QStringLiteral("overflow");
    }
    share_monitor::ComputerUserModel& sessionList() override { return sessions; }
    share_monitor::ComputerUserModel& disconnectQueue() override { return queue; }
    // The tip and setIconState below leave no word in the trace, so their place in the order
    // cannot be checked there.
    void setTrayTip(const QString& tip) override { trayTip = tip; }
    std::optional<share_monitor::SessionIcon> iconState() const override { return icon; }
    void setIconState(share_monitor::SessionIcon state) override { icon = state; }
    std::optional<share_monitor::SessionIcon> shownIconState() const override { return shown; }
    void showIconState(share_monitor::SessionIcon state) override {
        shown = state;
        iconsShown.push_back(state);
        trace << QStringLiteral("icon");
    }
    void updateTray() override {
        ++trayUpdates;
        trace << QStringLiteral("tray");
    }
    void setDisconnectInterval(int ms) override {
        timer2.push_back(ms);
        trace << QStringLiteral("timer2");
    }
    void beep() override {
        ++beeps;
        trace << QStringLiteral("beep");
    }
    void raiseAlert(const QString& text) override {
        alerts << text;
        trace << QStringLiteral("alert");
    }

    // Forget what the last tick did, keep the state that lives on.
    void clearRecords() {
        graph.clear();
        log.clear();
        events.clear();
        overflowChecks = 0;
        iconsShown.clear();
        trayUpdates = 0;
        timer2.clear();
        beeps = 0;
        alerts.clear();
        trace.clear();
    }
};

inline settings::ComputerList listOf(bool inForce, const QStringList& names) {
    settings::ComputerList l{};
    // Slot 0 is the switch, "OK" for in force and "NG" for off. Names go to slots 1 to 20 in
    // order, further names are dropped, and slots without a name stay empty.
    l[0] = inForce ? QStringLiteral("OK") : QStringLiteral("NG");
    for (int i = 0; i < names.size() && i < 20; ++i)
        l[size_t(i + 1)] = names[i];
    return l;
}

} // namespace zw::test
