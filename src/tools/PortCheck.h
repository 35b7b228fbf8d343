#pragma once

#include "platform/PortProbe.h"

#include <QDateTime>
#include <QPromise>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zw::tools {

// A local TCP port in use, and whether a socket listens on it (a server waiting for
// connections) rather than only holding it (a connection's own end).
struct PortUse {
    std::uint16_t port = 0;
    bool listening = false;
    bool operator==(const PortUse&) const = default;
};

// The check of the local TCP ports in use: every port on which listening fails is in use;
// those the system's table of listening sockets names are marked as listening.
//
// A port below 1024 cannot be listened on without privileges at all; that failure says
// nothing about the port, and counting it would list every such port. Such a port is
// judged by the system's own table of listening sockets instead, so the list is the same
// with and without root.
class PortCheck {
public:
    static constexpr std::uint16_t First = 1;
    static constexpr std::uint16_t Last = 65535;

    static inline const QString StartedText = QStringLiteral("開始しました。");
    // What the result box lists, and the line of one port.
    static QString listCaption();
    static QString portLine(const PortUse& use);
    // The range of the two range boxes: nullopt, with the reason in why, when either is no
    // port number or the first is above the last.
    static std::optional<std::pair<std::uint16_t, std::uint16_t>>
    range(const QString& first, const QString& last, QString* why = nullptr);
    static QString progressText(int port);
    // "完了しました。" + seconds + " 秒"
    static QString doneText(double seconds);

    // Reports the ports in use, in increasing order, as results of the promise, and the port
    // being probed as its progress value. Stops when the promise is cancelled. The table of
    // listeners is read once, before the first port.
    static void run(QPromise<PortUse>& promise, platform::PortProbe& probe,
                    std::uint16_t first = First, std::uint16_t last = Last);
    // Whether one port is in use; listeners (sorted; nullopt when the table could not be
    // read) answers for the ports this user may not listen on.
    static bool inUse(platform::PortProbe& probe, std::uint16_t port,
                      const std::optional<std::vector<std::uint16_t>>& listeners);

    // The elapsed time as the status shows it: the start reading is rounded to a whole
    // second first, and the difference to the end reading to two decimals. Both readings
    // are seconds since the start day's midnight, so a run over midnight still counts up.
    static double elapsedSeconds(const QDateTime& start, const QDateTime& end);
    static double elapsedSeconds(double startSinceMidnight, double endSinceMidnight);
    // The shortest decimal form of a value of two decimals: 14.3, 183.41, 2.
    static QString secondsText(double seconds);
};

} // namespace zw::tools
