/*
 * Starts helper programs and waits for them, and uses ip through them to clean up network
 * namespaces. Leftover removal lists the namespaces, picks those whose maker is gone, kills what
 * still runs inside and then deletes the name.
 */
#include "Commands.h"

#include <QFile>
#include <QProcess>

#include <csignal>

namespace zw::test {

bool runCommand(const QString& program, const QStringList& args, QString* output,
                const QByteArray& input, int timeoutMs) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (input.isEmpty())
        p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return false;
    if (!input.isEmpty()) {
        p.write(input);
        // Closing the channel gives the program end of file, so one that reads its input to the
        // end can finish.
        p.closeWriteChannel();
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void killAllInNamespace(const QString& ns) {
    QString pids;
    runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("pids"), ns}, &pids);
    // A line that is no number converts to 0, and kill() with 0 would signal the caller's own
    // process group, so only ids above 1 are used.
    for (const QString& pid : pids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (pid.trimmed().toLongLong() > 1)
            ::kill(pid_t(pid.trimmed().toLongLong()), SIGKILL);
}

void removeLeftoverNamespaces(const QString& prefix) {
    QString list;
    runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("list")}, &list);
    for (const QString& line : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString name = line.section(QLatin1Char(' '), 0, 0);
        if (!name.startsWith(prefix))
            continue;
        // Names carry the pid of the test process that made them; a live one is another run's.
        const qint64 owner = name.mid(prefix.size()).section(QLatin1Char('-'), 0, 0).toLongLong();
        // With the prefix zwsm- the name zwsm-4711-s gives the owner 4711; a name without a number
        // there gives 0 and counts as left over.
        if (owner > 0 && QFile::exists(QStringLiteral("/proc/%1").arg(owner)))
            continue;
        killAllInNamespace(name);
        runCommand(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"), name});
    }
}

} // namespace zw::test
