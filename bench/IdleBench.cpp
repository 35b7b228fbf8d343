// What the real program costs when nothing happens: `zelkwatch --headless` (or the window,
// offscreen, with --window) with a private data folder, measured from outside over a span
// of seconds: its own CPU time and that of the children it waited for (smbstatus), as a
// share of one core, and how often each of its threads woke up (what keeps it busy).
//
//   zw_bench_idle [seconds=60] [--window] [--program PATH] [--busy-namespace RATE]
// (--program: another build of the program, such as the one before a change, for a
// before/after pair taken on the same machine. --busy-namespace, as root: RATE short
// connections a second go on in a network namespace of their own the whole time, which the
// program's list must not pay for.)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstring>

#include <unistd.h>

namespace {

struct Cpu {
    long long own = 0;      // utime + stime, clock ticks
    long long children = 0; // cutime + cstime of the children waited for
};

std::optional<Cpu> cpuOf(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = f.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 15)
        return std::nullopt;
    // utime is field 14 of the file, the 12th after the name.
    Cpu c;
    c.own = fields[11].toLongLong() + fields[12].toLongLong();
    c.children = fields[13].toLongLong() + fields[14].toLongLong();
    return c;
}

// Voluntary and involuntary context switches of each thread, by thread name.
QMap<QString, long long> wakeups(qint64 pid) {
    QMap<QString, long long> out;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"));
        QFile status(tasks + QLatin1Char('/') + tid + QStringLiteral("/status"));
        if (!comm.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
            continue;
        const QString name = QString::fromUtf8(comm.readAll().trimmed());
        long long switches = 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.contains("ctxt_switches:"))
                switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        out[name] += switches;
    }
    return out;
}

// Each thread's time on a CPU in nanoseconds (schedstat), by thread id: exact, where the
// process's own figure counts in clock ticks.
QMap<QString, long long> runNs(qint64 pid) {
    QMap<QString, long long> out;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            out[tid] = f.readAll().split(' ').value(0).toLongLong();
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--peer") == 0) {
        // The peer: a Qt program whose only work is a timer as often as the connection
        // list's poll, so the figure shows what waking up alone costs on this machine.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [] {});
        poll.start(200);
        return QCoreApplication::exec();
    }
    QTextStream out(stdout);
    int seconds = 60;
    bool window = false;
    int busyRate = 0;
    QString binary = QStringLiteral(ZW_PROGRAM);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--window") == 0)
            window = true;
        else if (std::strcmp(argv[i], "--busy-namespace") == 0 && i + 1 < argc)
            busyRate = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc)
            binary = QString::fromLocal8Bit(argv[++i]);
        else
            seconds = std::max(1, std::atoi(argv[i]));
    }
    QTemporaryDir data;
    QProcess neighbour;
    if (busyRate > 0) {
        // Ends by itself shortly after the span.
        const QString churn = QStringLiteral("ip link set lo up && exec %1 %2 %3")
                                  .arg(QStringLiteral(ZW_CHURN))
                                  .arg(busyRate)
                                  .arg(15 + seconds + 10);
        neighbour.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("sh"),
                                                    QStringLiteral("-c"), churn});
        if (!neighbour.waitForStarted(10000)) {
            out << "cannot start the busy namespace (needs root and unshare)\n";
            return 1;
        }
    }
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList args{QStringLiteral("--data-dir"), data.path()};
    if (window) {
        if (!env.contains(QStringLiteral("DISPLAY")) ||
            !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        args.prepend(QStringLiteral("--headless"));
    }
    program.setProcessEnvironment(env);
    program.setStandardOutputFile(QProcess::nullDevice());
    program.setStandardErrorFile(data.filePath(QStringLiteral("stderr.txt")));
    program.start(binary, args);
    if (!program.waitForStarted(10000)) {
        out << "cannot start " << binary << '\n';
        return 1;
    }
    const qint64 pid = program.processId();
    QProcess peer;
    peer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--peer")});
    peer.waitForStarted(10000);
    // Start-up done: the first pass, the first list build and the first thread starts.
    QThread::sleep(15);
    const auto before = cpuOf(pid);
    const auto wokeBefore = wakeups(pid);
    const auto runBefore = runNs(pid);
    const auto peerBefore = runNs(peer.processId());
    QElapsedTimer wall;
    wall.start();
    QThread::sleep(unsigned(seconds));
    const auto after = cpuOf(pid);
    const auto wokeAfter = wakeups(pid);
    const auto runAfter = runNs(pid);
    const auto peerAfter = runNs(peer.processId());
    peer.kill();
    peer.waitForFinished(5000);
    QByteArray neighbourSaid;
    if (busyRate > 0) {
        neighbour.terminate();
        neighbour.waitForFinished(10000);
        neighbourSaid = neighbour.readAllStandardOutput() + neighbour.readAllStandardError();
    }
    const double span = double(wall.nsecsElapsed()) / 1e9;
    ::kill(pid_t(pid), SIGTERM);
    program.waitForFinished(10000);
    if (!before || !after) {
        QFile err(data.filePath(QStringLiteral("stderr.txt")));
        err.open(QIODevice::ReadOnly);
        out << "the program ended early; its standard error:\n" << err.readAll() << '\n';
        return 1;
    }
    const double tick = double(::sysconf(_SC_CLK_TCK));
    const double own = double(after->own - before->own) / tick;
    const double children = double(after->children - before->children) / tick;
    out << binary << '\n';
    out << (window ? "window shown (offscreen unless a display is set)" : "--headless")
        << ", idle, no SMB client, " << span << " s\n";
    if (busyRate > 0)
        out << "meanwhile in a network namespace of its own: " << neighbourSaid.trimmed() << '\n';
    out << "own CPU " << own * 1000 << " ms, children " << children * 1000 << " ms\n";
    out << "share of one core: " << (own + children) / span * 100 << " % (own " << own / span * 100
        << " %, children " << children / span * 100 << " %)\n";
    long long ran = 0;
    for (auto it = runAfter.begin(); it != runAfter.end(); ++it)
        ran += it.value() - runBefore.value(it.key());
    out << "exact run time of the threads alive at the end: " << double(ran) / 1e6 << " ms, "
        << double(ran) / 1e9 / span * 100 << " % of one core\n";
    long long peerRan = 0;
    for (auto it = peerAfter.begin(); it != peerAfter.end(); ++it)
        peerRan += it.value() - peerBefore.value(it.key());
    out << "peer, a Qt program with only a 200 ms timer, same span: " << double(peerRan) / 1e6
        << " ms, " << double(peerRan) / 1e9 / span * 100 << " % of one core; ratio "
        << (peerRan > 0 ? double(ran) / double(peerRan) : 0.0) << '\n';
    out << "wake-ups per second by thread:";
    for (auto it = wokeAfter.begin(); it != wokeAfter.end(); ++it)
        out << ' ' << it.key() << '=' << double(it.value() - wokeBefore.value(it.key())) / span;
    out << '\n';
    return 0;
}
