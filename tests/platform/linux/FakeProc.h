#pragma once

#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace zw::test {

// A server process in a /proc of files under a test folder: its stat (parent, start time),
// its executable, its children and a network namespace that is the asking thread's own.
inline void writeFakeServer(const TempDir& dir, int pid, int parent, unsigned long long startTicks,
                            const QString& children = {}) {
    const QString d = QStringLiteral("proc/%1/").arg(pid);
    // Field 22 of stat is the start time.
    dir.write(d + QStringLiteral("stat"),
              QStringLiteral("%1 (smbd) S %2 1 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 %3 0 0\n")
                  .arg(pid)
                  .arg(parent)
                  .arg(startTicks)
                  .toUtf8());
    dir.write(d + QStringLiteral("task/%1/children").arg(pid), children.toUtf8());
    dir.write(d + QStringLiteral("ns/.keep"), {});
    QFile::link(QStringLiteral("/usr/sbin/smbd"), dir.file(d + QStringLiteral("exe")));
    QFile::link(QStringLiteral("/proc/thread-self/ns/net"), dir.file(d + QStringLiteral("ns/net")));
}

inline void removeFakeProcess(const TempDir& dir, int pid) {
    QDir(dir.file(QStringLiteral("proc/%1").arg(pid))).removeRecursively();
}

// The last pid given out, as /proc/loadavg says it.
inline void writeLastPid(const TempDir& dir, int pid) {
    dir.write(QStringLiteral("proc/loadavg"),
              QStringLiteral("0.00 0.01 0.05 1/99 %1\n").arg(pid).toUtf8());
}

} // namespace zw::test
