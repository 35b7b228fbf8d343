/*
 * Renders the figures as metrics text: a HELP and a TYPE line for each metric, then its samples.
 * metricsText() builds the whole text in one buffer through Writer, and leaves out the blocks
 * whose data is not there yet (tick, interface, sockets). The label functions give the fixed words
 * used as label values, while free text has to pass escapeLabelValue() first. Nothing here locks
 * or keeps state, so the caller must see to it that the figures do not change during the call.
 */
#include "Metrics.h"

#include <charconv>

namespace zw::reporting {
namespace {

// The statuses that get a sample with every tick. Pending and StillRunning are not among them, so
// a tick with either shows 0 for all six.
constexpr platform::ServiceStatus AllStatuses[] = {
    platform::ServiceStatus::Ok,         platform::ServiceStatus::NotAvailable,
    platform::ServiceStatus::NotAllowed, platform::ServiceStatus::TimedOut,
    platform::ServiceStatus::Failed,     platform::ServiceStatus::BadOutput,
};

// Appends to an array it does not own, which must outlive it. It checks nothing: the caller writes
// a metric's header once, before its samples, and keeps the samples of one metric together.
class Writer {
public:
    explicit Writer(QByteArray& out) : out_(out) {}

    void header(const char* name, const char* type, const char* help) {
        out_ += "# HELP ";
        out_ += name;
        out_ += ' ';
        out_ += help;
        out_ += "\n# TYPE ";
        out_ += name;
        out_ += ' ';
        out_ += type;
        out_ += '\n';
    }
    // Callers cast to std::uint64_t because a plain int would be ambiguous between this overload
    // and the double one.
    void sample(const char* name, std::uint64_t value) {
        out_ += name;
        out_ += ' ';
        out_ += QByteArray::number(qulonglong(value));
        out_ += '\n';
    }
    void sample(const char* name, double value) {
        out_ += name;
        out_ += ' ';
        out_ += number(value);
        out_ += '\n';
    }
    // Gives name{label="value"} 3. The label value goes in as it stands, so it must be escaped
    // already or be a fixed word.
    void sample(const char* name, const char* label, const QByteArray& labelValue,
                std::uint64_t value) {
        out_ += name;
        out_ += '{';
        out_ += label;
        out_ += "=\"";
        out_ += labelValue;
        out_ += "\"} ";
        out_ += QByteArray::number(qulonglong(value));
        out_ += '\n';
    }

    void sample(const char* name, const char* label1, const QByteArray& value1, const char* label2,
                const QByteArray& value2, std::uint64_t value) {
        out_ += name;
        out_ += '{';
        out_ += label1;
        out_ += "=\"";
        out_ += value1;
        out_ += "\",";
        out_ += label2;
        out_ += "=\"";
        out_ += value2;
        out_ += "\"} ";
        out_ += QByteArray::number(qulonglong(value));
        out_ += '\n';
    }

private:
    // The shortest text that reads back as the same value (a Unix time keeps its digits).
    static QByteArray number(double value) {
        // The shortest form of a double takes at most 24 characters, so the buffer cannot run out
        // and r.ec is not looked at. to_chars() ignores the locale and writes no terminating zero,
        // hence the length from r.ptr. It picks the shorter of fixed and scientific notation:
        // 1700000000.5 stays so, 1700000000.0 becomes 1.7e+09.
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, value);
        return QByteArray(buf, qsizetype(r.ptr - buf));
    }
    QByteArray& out_;
};

// These two lists decide which cells of the actions table are written; a new kind or result needs
// its entry here as well as room in the table. None is left out because countAction() does not
// count it.
constexpr log::ActionKind AllActions[] = {log::ActionKind::Cut, log::ActionKind::End,
                                          log::ActionKind::Register, log::ActionKind::AutoCut};
constexpr log::ActionResult AllResults[] = {log::ActionResult::Ok, log::ActionResult::Failed,
                                            log::ActionResult::Refused};

} // namespace

void MetricsFigures::countAction(log::ActionKind action, log::ActionResult result) {
    if (action == log::ActionKind::None || result == log::ActionResult::None)
        return;
    // The enumerator with value 1 has index 0. metricsText() reads the table with the same offset,
    // so the two must change together.
    ++actions[std::size_t(action) - 1][std::size_t(result) - 1];
}

// The words end up as label values, so changing one starts a new series for whoever collects them.
// There is no default case, which lets the compiler warn of an enumerator without a label; the
// last return serves values outside the enum.
const char* statusLabel(platform::ServiceStatus status) {
    switch (status) {
    case platform::ServiceStatus::Ok:
        return "ok";
    case platform::ServiceStatus::NotAvailable:
        return "not_available";
    case platform::ServiceStatus::NotAllowed:
        return "not_allowed";
    case platform::ServiceStatus::TimedOut:
        return "timed_out";
    case platform::ServiceStatus::Failed:
        return "failed";
    case platform::ServiceStatus::BadOutput:
        return "bad_output";
    case platform::ServiceStatus::Pending:
        return "pending";
    case platform::ServiceStatus::StillRunning:
        return "still_running";
    }
    return "failed";
}

// States count from 1: 1 is closed, 5 is established. Gives null for 0 and for anything from
// TcpStateCount up, so a caller with an unchecked number must test the result.
const char* tcpStateLabel(std::size_t state) {
    static constexpr const char* Names[TcpStateCount] = {
        nullptr,       "closed",    "listen",    "syn_sent",   "syn_received",
        "established", "fin_wait1", "fin_wait2", "close_wait", "closing",
        "last_ack",    "time_wait", "delete_tcb"};
    return state < TcpStateCount ? Names[state] : nullptr;
}

// Escapes what would end the quoted value or the line: a"b\c becomes a\"b\\c. Going byte by byte
// is right for UTF-8, since the bytes of a multi-byte character are all above 127 and never match
// these three.
QByteArray escapeLabelValue(const QString& value) {
    QByteArray out;
    const QByteArray utf8 = value.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QByteArray metricsText(const MetricsFigures& f) {
    QByteArray out;
    out.reserve(4096);
    Writer w(out);

    w.header("zelkwatch_watch_running", "gauge", "1 while the watch runs, 0 when it is stopped.");
    w.sample("zelkwatch_watch_running", std::uint64_t(f.running ? 1 : 0));
    w.header("zelkwatch_watch_start_time_seconds", "gauge",
             "Unix time of the last start of the watch (0: not started).");
    w.sample("zelkwatch_watch_start_time_seconds", f.startTimeSeconds);

    // Until the first tick is applied these metrics are absent, rather than 0, which would read as
    // a measured value.
    if (f.tick) {
        const MetricsFigures::Tick& t = *f.tick;
        w.header("zelkwatch_share_sessions", "gauge",
                 "Sessions with a user on this machine's shares, as of the last tick.");
        w.sample("zelkwatch_share_sessions", std::uint64_t(t.sessions));
        w.header("zelkwatch_share_open_files", "gauge",
                 "Files held open through the shares, as of the last tick.");
        w.sample("zelkwatch_share_open_files", std::uint64_t(t.openFiles));
        w.header("zelkwatch_share_enumeration_status", "gauge",
                 "Result of the last tick's enumeration of the shares: 1 for the status it had. "
                 "All 0 when the server features are missing.");
        // One sample per status, so that the old one falls to 0 when it changes. An enumerated
        // tick that timed out gives 1 for timed_out and 0 for the other five.
        for (const platform::ServiceStatus s : AllStatuses)
            w.sample("zelkwatch_share_enumeration_status", "status", statusLabel(s),
                     t.enumerated && t.status == s ? 1 : 0);
        w.header("zelkwatch_tick_duration_seconds", "gauge",
                 "Time the last monitoring tick took, enumeration and name look-ups included.");
        w.sample("zelkwatch_tick_duration_seconds", t.durationSeconds);
        w.header("zelkwatch_last_tick_timestamp_seconds", "gauge",
                 "Unix time at which the last monitoring tick was applied.");
        w.sample("zelkwatch_last_tick_timestamp_seconds", t.timestampSeconds);
    }

    w.header("zelkwatch_disconnects_total", "counter",
             "Sessions queued to be cut off since the program started, by the list they broke.");
    // The counters are written even at 0, so their series exist before the first event.
    w.sample("zelkwatch_disconnects_total", "list", "deny", f.denyDisconnects);
    w.sample("zelkwatch_disconnects_total", "list", "allow", f.allowDisconnects);
    w.header("zelkwatch_unregistered_program_alerts_total", "counter",
             "Alerts about connections of unregistered programs since the program started.");
    w.sample("zelkwatch_unregistered_program_alerts_total", f.unregisteredProgramAlerts);
    w.header("zelkwatch_actions_total", "counter",
             "Connections cut, programs ended and registered by the user, and sessions cut by "
             "the computer lists, since the program started, by action and result (refused: "
             "the system did not allow it).");
    // 4 actions by 3 results: 12 samples each time, zeros included.
    for (const log::ActionKind a : AllActions)
        for (const log::ActionResult r : AllResults)
            w.sample("zelkwatch_actions_total", "action", log::actionKindName(a).toLatin1(),
                     "result", log::actionResultName(r).toLatin1(),
                     f.actions[std::size_t(a) - 1][std::size_t(r) - 1]);

    // No name means no interface is being reported; both byte counters are then left out.
    if (!f.interfaceName.isEmpty()) {
        const QByteArray name = escapeLabelValue(f.interfaceName);
        w.header("zelkwatch_interface_receive_bytes_total", "counter",
                 "Bytes received on the watched interface.");
        w.sample("zelkwatch_interface_receive_bytes_total", "interface", name, f.receivedBytes);
        w.header("zelkwatch_interface_transmit_bytes_total", "counter",
                 "Bytes sent on the watched interface.");
        w.sample("zelkwatch_interface_transmit_bytes_total", "interface", name, f.sentBytes);
    }

    // The UDP figure hangs on this too: it is written only when the TCP states are there.
    if (f.tcpStates) {
        w.header("zelkwatch_tcp_connections", "gauge",
                 "TCP sockets of this machine (IPv4 and IPv6) by state.");
        // Starts at 1 because slot 0 has no label; tcpStateLabel() thus never returns null here.
        for (std::size_t s = 1; s < TcpStateCount; ++s)
            w.sample("zelkwatch_tcp_connections", "state", tcpStateLabel(s), (*f.tcpStates)[s]);
        w.header("zelkwatch_udp_sockets", "gauge",
                 "Bound UDP sockets of this machine (IPv4 and IPv6), listening ones included.");
        w.sample("zelkwatch_udp_sockets", std::uint64_t(f.udpSockets));
    }
    w.header("zelkwatch_connections_ended_total", "counter",
             "Sockets the kernel announced as ended since the program started, by protocol.");
    // Index 0 is TCP and 1 is UDP; whoever counts must keep to that order.
    w.sample("zelkwatch_connections_ended_total", "protocol", "tcp", f.endedConnections[0]);
    w.sample("zelkwatch_connections_ended_total", "protocol", "udp", f.endedConnections[1]);
    return out;
}

} // namespace zw::reporting
