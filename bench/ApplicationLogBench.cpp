// The application log under churn: a list of 800 standing connections and 200 new ones a
// second (half of them live two seconds and are listed, half end within a poll and are only
// announced), rebuilt five times a second. The log of what happened (a line when a
// connection is first seen, one when it ends) against a snapshot of the whole list at every
// rebuild, in the same run, through the program's own log writing; bytes written over the
// simulated time, given per hour.
// zw_bench_application_log [seconds]
#include "connections/ApplicationEventLog.h"
#include "connections/ApplicationLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdlib>
#include <deque>

using namespace zw::connections;

namespace {

constexpr int Standing = 800;
constexpr int NewPerSecond = 200;
constexpr int RebuildsPerSecond = 5;
constexpr int ListedLifeMs = 2000;

struct Connection {
    ConnectionId id;
    QStringList columns;
    qint64 endsAtMs;
};

QStringList columnsOf(int n, bool standing) {
    const int program = n % 40;
    return {QStringLiteral("program%1").arg(program),
            QString::number(20000 + n % 40000),
            QStringLiteral("host%1.example.net").arg(n % 300),
            standing ? QStringLiteral("443") : QStringLiteral("80"),
            QStringLiteral("ESTABLISHED"),
            QStringLiteral("/usr/lib/program%1/bin/program%1").arg(program)};
}

qint64 folderBytes(const QString& dir) {
    qint64 bytes = 0;
    for (const QFileInfo& f : QDir(dir).entryInfoList(QDir::Files))
        bytes += f.size();
    return bytes;
}

struct Figures {
    qint64 snapshotBytes = 0;
    qint64 eventBytes = 0;
    double snapshotMs = 0;
    double eventMs = 0;
    std::uint64_t eventLines = 0;
    std::uint64_t eventSkipped = 0;
};

Figures run(int seconds) {
    Figures out;
    QTemporaryDir snapshotDir;
    QTemporaryDir eventDir;
    ApplicationEventLog events(eventDir.path());
    const QDateTime start(QDate(2026, 12, 18), QTime(9, 0, 0));
    std::deque<Connection> listed;
    for (int i = 0; i < Standing; ++i)
        listed.push_back({ConnectionId(i + 1), columnsOf(i, true), -1});
    int next = Standing;
    QElapsedTimer snapshotTime;
    QElapsedTimer eventTime;
    qint64 snapshotNs = 0;
    qint64 eventNs = 0;
    const int stepMs = 1000 / RebuildsPerSecond;
    const int newPerStep = NewPerSecond / RebuildsPerSecond;
    for (qint64 ms = 0; ms < qint64(seconds) * 1000; ms += stepMs) {
        const QDateTime now = start.addMSecs(ms);
        // This step's new connections: every other one ends before the next poll.
        QList<std::pair<ConnectionId, QStringList>> announcedEnded;
        for (int i = 0; i < newPerStep; ++i, ++next) {
            if (i % 2) {
                QStringList c = columnsOf(next, false);
                c[4] = QStringLiteral("CLOSED");
                announcedEnded.append({ConnectionId(next + 1), c});
            } else {
                listed.push_back(
                    {ConnectionId(next + 1), columnsOf(next, false), ms + ListedLifeMs});
            }
        }
        std::erase_if(listed,
                      [ms](const Connection& c) { return c.endsAtMs >= 0 && c.endsAtMs <= ms; });

        // Before: the whole list at every rebuild.
        snapshotTime.start();
        QList<QStringList> snapshot;
        snapshot.reserve(qsizetype(listed.size()));
        for (const Connection& c : listed)
            snapshot.append(c.columns);
        writeApplicationLog(snapshotDir.path(), now, snapshot);
        snapshotNs += snapshotTime.nsecsElapsed();

        // Now: the ends the kernel announced, then the list's changes.
        eventTime.start();
        for (const auto& [id, columns] : announcedEnded)
            events.ended(id, columns, now);
        events.flush(now);
        QList<std::pair<ConnectionId, QStringList>> rows;
        rows.reserve(qsizetype(listed.size()));
        for (const Connection& c : listed)
            rows.append({c.id, c.columns});
        events.listed(rows, now);
        events.flush(now);
        eventNs += eventTime.nsecsElapsed();
    }
    out.snapshotBytes = folderBytes(snapshotDir.path());
    out.eventBytes = folderBytes(eventDir.path());
    out.snapshotMs = double(snapshotNs) / 1e6;
    out.eventMs = double(eventNs) / 1e6;
    out.eventLines = events.linesWritten();
    out.eventSkipped = events.linesSkipped();
    return out;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const Figures f = run(seconds);
    const double perHour = 3600.0 / seconds;
    QTextStream out(stdout);
    out << "simulated " << seconds << " s: " << Standing << " standing connections, "
        << NewPerSecond << " new a second, " << RebuildsPerSecond << " rebuilds a second\n";
    out << "snapshot at every rebuild: " << f.snapshotBytes << " bytes, "
        << QString::number(double(f.snapshotBytes) * perHour / 1e6, 'f', 1) << " MB an hour, "
        << QString::number(f.snapshotMs, 'f', 1) << " ms writing\n";
    out << "first seen and ended:      " << f.eventBytes << " bytes, "
        << QString::number(double(f.eventBytes) * perHour / 1e6, 'f', 1) << " MB an hour, "
        << QString::number(f.eventMs, 'f', 1) << " ms writing, " << f.eventLines << " lines ("
        << QString::number(double(f.eventLines) / seconds, 'f', 0) << " a second), "
        << f.eventSkipped << " over the bound\n";
    out << "ratio: "
        << QString::number(double(f.snapshotBytes) / double(std::max<qint64>(1, f.eventBytes)), 'f',
                           1)
        << "\n";
    return 0;
}
