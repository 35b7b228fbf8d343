#pragma once

#include "log/LogEvent.h"
#include "platform/ServerService.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace zw::reporting {

// The TCP states the kernel table knows (the program's numbering, 1..12).
inline constexpr std::size_t TcpStateCount = 13;

// Everything the metrics file shows. No per-client figure: client names are unbounded.
struct MetricsFigures {
    // The last applied tick; nullopt before the first.
    struct Tick {
        std::size_t sessions = 0;
        std::size_t openFiles = 0;
        bool enumerated = false;
        platform::ServiceStatus status = platform::ServiceStatus::NotAvailable;
        double durationSeconds = 0;
        double timestampSeconds = 0; // Unix time
    };
    std::optional<Tick> tick;

    std::uint64_t denyDisconnects = 0;
    std::uint64_t allowDisconnects = 0;
    std::uint64_t unregisteredProgramAlerts = 0;
    // Actions on connections and programs by kind and result (the enumerations' order,
    // None left out).
    std::array<std::array<std::uint64_t, 3>, 4> actions{};
    void countAction(log::ActionKind action, log::ActionResult result);

    // The watched interface; an empty name: none watched.
    QString interfaceName;
    std::uint64_t receivedBytes = 0;
    std::uint64_t sentBytes = 0;

    // TCP sockets of both families by state, and UDP sockets; nullopt while the table has not
    // been read.
    std::optional<std::array<std::uint32_t, TcpStateCount>> tcpStates;
    std::size_t udpSockets = 0;
    // Sockets the kernel announced as ended since the start: TCP, UDP.
    std::array<std::uint64_t, 2> endedConnections{};

    bool running = false;
    double startTimeSeconds = 0; // Unix time of the last start of the watch; 0: never
};

// The figures in the Prometheus text exposition format (version 0.0.4), with HELP and TYPE
// lines, as the node exporter's textfile collector reads them.
QByteArray metricsText(const MetricsFigures& figures);

// A label value with the format's escapes (backslash, double quote, line feed).
QByteArray escapeLabelValue(const QString& value);

// The label value of an enumeration status ("ok", "not_allowed", ...).
const char* statusLabel(platform::ServiceStatus status);
// The label value of a TCP state number (1 "closed" .. 12 "delete_tcb"); null for others.
const char* tcpStateLabel(std::size_t state);

} // namespace zw::reporting
