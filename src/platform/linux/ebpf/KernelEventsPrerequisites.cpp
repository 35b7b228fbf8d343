/*
 * Tells, without loading anything, whether this system stands in the way of the kernel event
 * programs. kernelEventsObstacle() looks at files under /proc and /sys in turn and returns the
 * first thing against them as a stopped status with its reason. cgroup2Root() works only on the
 * text handed to it and reads no file itself. A capability mask that cannot be read is not counted
 * as an obstacle; the later checks still run.
 */
#include "KernelEventsPrerequisites.h"

#include <QFile>
#include <QList>

#include <unistd.h>

namespace zw::platform {

namespace {

// Empty for a file that cannot be opened as for one with no content; callers cannot tell the two
// apart.
QByteArray readSmallFile(const char* path) {
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Files of /proc and /sys report size 0: read what they give.
    return f.read(1 << 20);
}

// mountinfo escapes blanks and backslashes in paths as octal (\040).
QString unescapeMountPath(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // Needs three characters after the backslash: \040 is 32, a blank, and i then skips the
        // digits. Anything that is not octal is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

// Effective capabilities from /proc/self/status ("CapEff:\t000001ffffffffff").
std::optional<quint64> effectiveCapabilities() {
    for (const QByteArray& line : readSmallFile("/proc/self/status").split('\n')) {
        if (line.startsWith("CapEff:")) {
            bool ok = false;
            const quint64 caps = line.mid(7).trimmed().toULongLong(&ok, 16);
            if (ok)
                return caps;
        }
    }
    return std::nullopt;
}

constexpr int CapNetAdmin = 12;
constexpr int CapSysAdmin = 21;
constexpr int CapPerfmon = 38;
constexpr int CapBpf = 39;

bool hasCap(quint64 caps, int cap) {
    return (caps >> cap) & 1u;
}

} // namespace

std::optional<QString> cgroup2Root(const QByteArray& mountinfo) {
    std::optional<QString> found;
    for (const QByteArray& line : mountinfo.split('\n')) {
        // "id parent major:minor root mountpoint options [optional...] - fstype source opts"
        const qsizetype dash = line.indexOf(" - ");
        // The optional fields before the dash vary in number, so the type is looked for after it;
        // the empty last line drops out here too.
        if (dash < 0)
            continue;
        const QList<QByteArray> tail = line.mid(dash + 3).split(' ');
        if (tail.isEmpty() || tail[0] != "cgroup2")
            continue;
        const QList<QByteArray> head = line.left(dash).split(' ');
        // A root other than / is a mount of only a subtree of the hierarchy.
        if (head.size() < 5 || head[3] != "/")
            continue;
        const QString point = unescapeMountPath(head[4]);
        // The first whole-hierarchy mount wins; /sys/fs/cgroup itself (pure v2) before any
        // other place it is mounted again.
        if (!found || point == QLatin1String("/sys/fs/cgroup"))
            found = point;
    }
    return found;
}

std::optional<EventSourceStatus> kernelEventsObstacle() {
    const auto against = [](EventSourceStatus::Why why, QString reason) {
        return EventSourceStatus{false, QStringLiteral("poll"), std::move(reason), why};
    };
    using Why = EventSourceStatus::Why;
    const std::optional<quint64> caps = effectiveCapabilities();
    // Tracing programs need CAP_BPF and CAP_PERFMON (or CAP_SYS_ADMIN); the cgroup socket
    // programs CAP_NET_ADMIN besides.
    const auto tracing = [](quint64 c) {
        return hasCap(c, CapSysAdmin) || (hasCap(c, CapBpf) && hasCap(c, CapPerfmon));
    };
    // CAP_SYS_ADMIN alone (0x200000) satisfies tracing() but still fails here for want of
    // CAP_NET_ADMIN. An unreadable mask skips the test.
    if (caps && (!tracing(*caps) || !hasCap(*caps, CapNetAdmin)))
        return against(Why::NotPrivileged,
                       QStringLiteral("not privileged (needs root, or CAP_BPF, CAP_PERFMON and "
                                      "CAP_NET_ADMIN)"));
    if (::access("/sys/kernel/btf/vmlinux", R_OK) != 0)
        return against(Why::KernelLacks,
                       QStringLiteral("the kernel has no BTF (/sys/kernel/btf/vmlinux)"));
    // The mode in force is the bracketed one; without the file the text is empty and nothing is
    // held against the system.
    const QByteArray lockdown = readSmallFile("/sys/kernel/security/lockdown");
    if (lockdown.contains("[confidentiality]"))
        return against(Why::KernelLacks, QStringLiteral("kernel lockdown (confidentiality) "
                                                        "forbids reading kernel memory"));
    if (!cgroup2Root(readSmallFile("/proc/self/mountinfo")))
        return against(Why::KernelLacks, QStringLiteral("no cgroup2 hierarchy is mounted"));
    return std::nullopt;
}

} // namespace zw::platform
