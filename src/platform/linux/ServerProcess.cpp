/*
 * Finds server processes in a proc tree, reads facts about them and sends them signals. A pid can
 * be reused, so a process is identified by its pid together with its start time in clock ticks
 * since boot. ServerProcess::open records that pair after checking the executable, and send
 * compares it again before each signal. The free functions read the tree afresh on every call and
 * cache nothing; procRoot lets them work on another directory than /proc.
 */
#include "ServerProcess.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/syscall.h>
#include <unistd.h>

namespace zw::platform {
namespace {

// Without the system call this fails with ENOSYS, which send tells apart from ESRCH and answers by
// using kill.
int pidfdOpen(int pid) {
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

int pidfdSignal(int pidfd, int sig) {
#ifdef SYS_pidfd_send_signal
    return int(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
#else
    (void)pidfd;
    (void)sig;
    errno = ENOSYS;
    return -1;
#endif
}

QString procPath(const QString& root, int pid, const char* leaf) {
    return root + QLatin1Char('/') + QString::number(pid) + QLatin1Char('/') + QLatin1String(leaf);
}

// Fields are numbered from 1 as in the proc manual, and field must be at least 3. In "812 (smbd) S
// 1 ..." the text after ") " starts with the state, so the parent, field 4, has index 1 and the
// start time, field 22, has index 19. A negative number fails the unsigned conversion and gives
// nullopt.
std::optional<qulonglong> statField(const QString& procRoot, int pid, int field) {
    QFile f(procPath(procRoot, pid, "stat"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray stat = f.read(4096);
    // The command name may hold spaces and parentheses; the fields start after the last ')'.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    const int index = field - 3; // field 3 (state) is the first after ')'
    if (fields.size() <= index)
        return std::nullopt;
    bool ok = false;
    const qulonglong value = fields.at(index).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

} // namespace

// Takes the state and the start time from one read, so both describe the same process.
bool processRunning(const QString& procRoot, int pid, std::uint64_t startTicks) {
    QFile f(procPath(procRoot, pid, "stat"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray stat = f.read(4096);
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0 || close + 2 >= stat.size())
        return false;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // A process that has ended but is not yet reaped holds nothing of its client any more.
    const char state = fields.at(0).isEmpty() ? '?' : fields.at(0).at(0);
    if (state == 'Z' || state == 'X' || fields.size() <= 22 - 3)
        return false;
    bool ok = false;
    // A failed conversion yields 0, which could equal a startTicks of 0; ok is tested after the
    // conversion to rule that out.
    return fields.at(22 - 3).toULongLong(&ok) == startTicks && ok;
}

std::optional<std::uint64_t> processStartTicks(const QString& procRoot, int pid) {
    const auto v = statField(procRoot, pid, 22);
    return v ? std::optional<std::uint64_t>(*v) : std::nullopt;
}

std::optional<int> processParent(const QString& procRoot, int pid) {
    const auto v = statField(procRoot, pid, 4);
    return v ? std::optional<int>(int(*v)) : std::nullopt;
}

// Gives the present moment in the unit and from the origin of a process's start time, so the two
// can be compared. At 100 ticks a second, 12 s and 340,000,000 ns make 1200 + 34 = 1234.
// Multiplying before dividing keeps the part below a second.
std::uint64_t bootTicksNow() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    const auto hz = std::uint64_t(sysconf(_SC_CLK_TCK));
    return std::uint64_t(ts.tv_sec) * hz + std::uint64_t(ts.tv_nsec) * hz / 1000000000ULL;
}

// Suited to measuring intervals, as setting the system's time does not move this clock: 5 s and
// 250,000,000 ns give 5250.
std::int64_t monotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// An empty list means no children, nullopt an unreadable file. The blank after the last pid leaves
// an empty word, which fails the conversion.
std::optional<std::vector<int>> childProcesses(const QString& procRoot, int pid) {
    QFile f(QStringLiteral("%1/%2/task/%2/children").arg(procRoot).arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::vector<int> out;
    for (const QByteArray& word : f.readAll().split(' ')) {
        bool ok = false;
        const int child = word.trimmed().toInt(&ok);
        if (ok && child > 1)
            out.push_back(child);
    }
    return out;
}

bool runsExecutable(const QString& procRoot, int pid, const QString& name) {
    const QString target = QFileInfo(procPath(procRoot, pid, "exe")).symLinkTarget();
    if (target.isEmpty())
        return false;
    const QString base = QFileInfo(target).fileName();
    // The kernel adds " (deleted)" to the link once the program file was removed or replaced, as
    // an upgrade does while the server runs.
    return base == name || base == name + QStringLiteral(" (deleted)");
}

// Collects the processes whose command name begins with the executable's, then keeps those whose
// parent is not among them. With 900 (parent 1) and 950 (parent 900), only 900 remains. The link
// to the executable is read last and just for these few, which keeps the scan of all processes
// cheap.
std::set<int> mainServerProcesses(const QString& procRoot, const QString& executable) {
    // The kernel keeps the first 15 bytes of the executed file's name as the command name.
    const QByteArray comm = QFile::encodeName(executable).left(15);
    std::map<int, int> candidates; // pid -> parent
    const QByteArray root = QFile::encodeName(procRoot);
    DIR* dir = ::opendir(root.constData());
    if (!dir)
        return {};
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Entries that are not plain numbers, such as "self", stop strtol early and are skipped.
        if (pid <= 1 || *end != 0)
            continue;
        const QByteArray path = root + '/' + entry->d_name + "/stat";
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        // A process may end between the listing and this read.
        if (n <= 0)
            continue;
        const QByteArray stat(buf, qsizetype(n));
        const qsizetype nameStart = stat.indexOf('(');
        const qsizetype nameEnd = stat.lastIndexOf(')');
        if (nameStart < 0 || nameEnd < nameStart ||
            !stat.mid(nameStart + 1, nameEnd - nameStart - 1).startsWith(comm))
            continue;
        // After ")": the state, then the parent.
        const QList<QByteArray> fields = stat.mid(nameEnd + 2).split(' ');
        if (fields.size() > 1)
            candidates.emplace(int(pid), fields.at(1).toInt());
    }
    ::closedir(dir);
    std::set<int> mains;
    for (const auto& [pid, parent] : candidates)
        if (!candidates.count(parent) && runsExecutable(procRoot, pid, executable))
            mains.insert(pid);
    return mains;
}

// Walks the arguments after the program name, and the first match wins. A path is accepted as the
// next argument after "--configfile" or "-s", or joined on as "--configfile=path", "-spath" or
// "-s=path".
QString serverConfiguration(const QString& procRoot, int pid) {
    QFile f(procPath(procRoot, pid, "cmdline"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> args = f.read(64 * 1024).split('\0');
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QByteArray& a = args.at(i);
        const bool next = (a == "--configfile" || a == "-s") && i + 1 < args.size();
        if (next)
            return QFile::decodeName(args.at(i + 1));
        if (a.startsWith("--configfile="))
            return QFile::decodeName(a.mid(13));
        if (a.startsWith("-s") && !a.startsWith("--"))
            return QFile::decodeName(a.mid(a.startsWith("-s=") ? 3 : 2));
    }
    return {};
}

// The start must lie strictly before startedBeforeTicks; a process begun in that same tick is
// refused.
std::optional<ServerProcess> ServerProcess::open(int pid, std::uint64_t startedBeforeTicks,
                                                 const QString& executable,
                                                 const QString& procRoot) {
    if (pid <= 1)
        return std::nullopt;
    const auto started = processStartTicks(procRoot, pid);
    if (!started || *started >= startedBeforeTicks)
        return std::nullopt;
    if (!runsExecutable(procRoot, pid, executable))
        return std::nullopt;
    // A process replaced between the two reads has another start time.
    if (processStartTicks(procRoot, pid) != started)
        return std::nullopt;
    return ServerProcess(pid, *started, procRoot);
}

ServerProcess::ServerProcess(int pid, std::uint64_t startTicks, QString procRoot)
    : pid_(pid), startTicks_(startTicks), procRoot_(std::move(procRoot)) {}

// True means that the signal was sent, not that the process has ended, since SIGTERM can be
// handled or ignored.
bool ServerProcess::terminate() const {
    return send(SIGTERM);
}

bool ServerProcess::forceEnd() const {
    return send(SIGKILL);
}

bool ServerProcess::send(int signal) const {
    // For kill, 0 and negative numbers address groups of processes, and 1 is init.
    if (pid_ <= 1)
        return false;
    // Take the handle first and check afterwards: if the start time still matches, the
    // handle addresses the process that was checked, and the signal cannot reach another.
    const int fd = pidfdOpen(pid_);
    // ESRCH means the process is gone. Any other failure, such as a kernel without pidfd, goes on
    // with fd at -1.
    if (fd < 0 && errno == ESRCH)
        return false;
    // An unreadable start time is an empty optional, which equals no number, so nothing is sent
    // then.
    const bool same = processStartTicks(procRoot_, pid_) == startTicks_;
    bool sent = false;
    if (same)
        sent = fd >= 0 ? pidfdSignal(fd, signal) == 0 : ::kill(pid_, signal) == 0;
    if (fd >= 0)
        ::close(fd);
    return sent;
}

} // namespace zw::platform
