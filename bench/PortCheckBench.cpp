// The open-port check over all 65535 ports, side by side with nmap's connect scan of
// 127.0.0.1 (`nmap -sT -p- 127.0.0.1`) in the same run. As root it runs in a network
// namespace of its own, with two listeners (ports 135 and 8080) for both to find, and
// times the check once more as an ordinary user (nobody), who may listen on no port below
// 1024. Without root it runs on this machine's own loopback.
#include "platform/linux/LinuxPortProbe.h"
#include "tools/PortCheck.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFuture>
#include <QProcess>
#include <QPromise>
#include <QRegularExpression>
#include <QStringList>
#include <QTcpServer>
#include <QTextStream>

#include <algorithm>
#include <cstring>
#include <vector>

#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Run {
    double ms = 0;
    QString ports;
};

Run checkPorts() {
    zw::platform::LinuxPortProbe probe;
    QElapsedTimer t;
    t.start();
    QPromise<zw::tools::PortUse> promise;
    QFuture<zw::tools::PortUse> future = promise.future();
    promise.start();
    zw::tools::PortCheck::run(promise, probe);
    promise.finish();
    Run r;
    r.ms = t.nsecsElapsed() / 1e6;
    QStringList ports;
    for (const zw::tools::PortUse& p : future.results())
        ports << QString::number(p.port);
    r.ports = ports.join(QLatin1Char(','));
    return r;
}

// The floor: a bare loop that listens on every port and closes again, nothing else.
Run bareLoop() {
    QElapsedTimer t;
    t.start();
    QStringList busy;
    for (int port = 1; port <= 65535; ++port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(std::uint16_t(port));
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0)
            busy << QString::number(port);
        ::close(fd);
    }
    Run r;
    r.ms = t.nsecsElapsed() / 1e6;
    r.ports = busy.join(QLatin1Char(','));
    return r;
}

// Runs a program and returns its wall time in ms and its output; a negative time when it failed.
Run timed(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    Run r;
    if (!p.waitForStarted(5000) || !p.waitForFinished(300000) || p.exitCode() != 0) {
        r.ms = -1;
        r.ports = QString::fromUtf8(p.readAll()).trimmed();
        return r;
    }
    r.ms = t.nsecsElapsed() / 1e6;
    r.ports = QString::fromUtf8(p.readAll());
    return r;
}

QString nmapPorts(const QString& output) {
    QStringList ports;
    const QRegularExpression open(QStringLiteral("^(\\d+)/tcp\\s+open"),
                                  QRegularExpression::MultilineOption);
    for (auto it = open.globalMatch(output); it.hasNext();)
        ports << it.next().captured(1);
    return ports.join(QLatin1Char(','));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    if (argc > 1 && std::strcmp(argv[1], "--check-once") == 0) {
        // The child that runs as nobody: one check, its time and ports.
        const Run r = checkPorts();
        out << r.ms << ' ' << r.ports << '\n';
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 5;

    const bool root = ::geteuid() == 0;
    const bool isolated = root && ::unshare(CLONE_NEWNET) == 0;
    if (isolated)
        QProcess::execute(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"),
                                                 QStringLiteral("lo"), QStringLiteral("up")});
    QTcpServer a, b;
    if (isolated) {
        a.listen(QHostAddress::AnyIPv4, 135);
        b.listen(QHostAddress::AnyIPv4, 8080);
    }
    out << (isolated ? "private network namespace, listeners on 135 and 8080\n"
                     : "this machine's loopback (not root)\n");

    std::vector<double> ours, nmap, nobody, bare;
    QString oursPorts, nmapFound, nobodyPorts;
    for (int i = 0; i < rounds; ++i) {
        const Run r = checkPorts();
        ours.push_back(r.ms);
        oursPorts = r.ports;
        bare.push_back(bareLoop().ms);
        const Run n = timed(QStringLiteral("nmap"), {QStringLiteral("-sT"), QStringLiteral("-p-"),
                                                     QStringLiteral("127.0.0.1")});
        if (n.ms < 0) {
            out << "nmap failed (scripts/setup installs it): " << n.ports << '\n';
            return 1;
        }
        nmap.push_back(n.ms);
        nmapFound = nmapPorts(n.ports);
        if (isolated) {
            const Run u =
                timed(QStringLiteral("setpriv"),
                      {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                       QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                       QStringLiteral("--check-once")});
            const QStringList parts = u.ports.trimmed().split(QLatin1Char(' '));
            nobody.push_back(parts.value(0).toDouble());
            nobodyPorts = parts.value(1);
        }
    }
    const double m = median(ours), n = median(nmap);
    out << "rounds: " << rounds << '\n';
    out << "port check (root: " << (root ? "yes" : "no") << "): median " << m << " ms, best "
        << *std::min_element(ours.begin(), ours.end()) << " ms; ports " << oursPorts << '\n';
    if (!nobody.empty())
        out << "port check as nobody: median " << median(nobody) << " ms; ports " << nobodyPorts
            << '\n';
    out << "nmap -sT -p- 127.0.0.1: median " << n << " ms, best "
        << *std::min_element(nmap.begin(), nmap.end()) << " ms; ports " << nmapFound << '\n';
    out << "ratio (check / nmap): " << (n > 0 ? m / n : 0) << '\n';
    const double floor = median(bare);
    out << "bare listen loop (socket, bind, listen, close): median " << floor << " ms, best "
        << *std::min_element(bare.begin(), bare.end()) << " ms\n";
    out << "ratio (check / bare loop): " << (floor > 0 ? m / floor : 0) << " (aim: at most 1.5)\n";
    const bool met = m <= 2 * n && m < 2000;
    out << "target (within twice nmap's time, under 2 s): " << (met ? "met" : "missed") << '\n';
    return 0;
}
