/*
 * Builds a system bus for tests out of three child processes: a holder that keeps a mount
 * namespace alive, a dbus-daemon and polkitd, the latter two entered into that namespace with
 * nsenter. start() first writes all configuration into one temporary folder and then brings the
 * three up in that order, since each needs the one before it. run() and what builds on it go
 * through command(), which uses the holder's pid, so they need a started bus. A step that fails in
 * start() goes through fail(), which stops whatever already runs.
 */
#include "PrivateSystemBus.h"
#include "FolderAccess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace zw::test {
namespace {

const QString PolkitD = QStringLiteral("/usr/lib/polkit-1/polkitd");

// Ends at mode 0644 whatever the umask, because processes of other accounts read these files. An
// existing file is emptied and written anew, so a later start() replaces what an earlier one left.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(bytes);
    f.close();
    return f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

// Sets mode 0755 explicitly, since the umask may narrow what mkpath() creates. A folder that
// already exists is accepted and only gets its mode set; folders that mkpath() makes on the way
// keep the mode they were created with.
bool openDir(const QString& path) {
    return QDir().mkpath(path) &&
           QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                           QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                           QFileDevice::ExeOther);
}

// A group id that /etc/group does not use.
gid_t freeGid() {
    // Counts down from 64990 to 60001. The result 0 means that the whole range is taken, and
    // start() treats it as a failure, because 0 is root's group. getgrgid() asks the system's
    // group lookup, so groups from other sources than the file count as taken too.
    for (gid_t g = 64990; g > 60000; --g)
        if (!::getgrgid(g))
            return g;
    return 0;
}

// A user that the password database does not know by name, a bare number included, comes back
// unchanged and then serves as the group argument as well.
QString primaryGroup(const QString& user) {
    const passwd* pw = ::getpwnam(user.toLocal8Bit().constData());
    return pw ? QString::number(pw->pw_gid) : user;
}

} // namespace

PrivateSystemBus::PrivateSystemBus() = default;

// The processes are stopped in the body, while the temporary folder with their socket, log and
// configuration still exists; dir_ is declared first and so is destroyed last.
PrivateSystemBus::~PrivateSystemBus() {
    stop();
}

// Returns the first thing found missing, as text to show, so curing one lack may reveal the next.
// With nullopt start() can be tried, though it may still fail.
std::optional<QString> PrivateSystemBus::missingPrerequisite() {
    if (::geteuid() != 0)
        return QStringLiteral("needs root for a mount namespace, polkitd and the helper");
    for (const QString& p : {PolkitD, QStringLiteral("/usr/bin/dbus-daemon"),
                             QStringLiteral("/usr/bin/unshare"), QStringLiteral("/usr/bin/nsenter"),
                             QStringLiteral("/usr/bin/setpriv"), QStringLiteral("/usr/bin/gdbus")})
        if (!QFileInfo(p).isExecutable())
            return p + QStringLiteral(" is not installed");
    if (!QFileInfo::exists(QStringLiteral(ZW_HELPER_BINARY)))
        return QStringLiteral("zelkwatch-helper is not built");
    // The bus's folder holds what polkitd and the callers of other users read.
    return temporaryFolderClosedToOthers();
}

// The temporary folder is not covered by the mounts that start() makes, so this path leads to the
// same socket inside and outside the namespace, and a process of the test itself can connect with
// it too.
QString PrivateSystemBus::address() const {
    return QStringLiteral("unix:path=") + dir_.filePath(QStringLiteral("bus"));
}

QProcessEnvironment PrivateSystemBus::environment(QProcessEnvironment base) const {
    base.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), address());
    return base;
}

// For the user daemon and argv {id} this gives nsenter -t <holder pid> -m -- setpriv
// --reuid=daemon --regid=<its group id> --init-groups -- id. Only the mount namespace is joined;
// network and process ids stay those of the caller. nsenter comes first because joining needs
// root, and setpriv drops the rights after it. By then /etc/group is the replaced one, so
// --init-groups gives the configured member the group zelkwatch.
QStringList PrivateSystemBus::command(const QString& user, const QStringList& argv) const {
    QStringList c{QStringLiteral("nsenter"), QStringLiteral("-t"),
                  QString::number(holder_ ? holder_->processId() : 0), QStringLiteral("-m"),
                  QStringLiteral("--")};
    if (!user.isEmpty())
        c << QStringLiteral("setpriv") << QStringLiteral("--reuid=") + user
          << QStringLiteral("--regid=") + primaryGroup(user) << QStringLiteral("--init-groups")
          << QStringLiteral("--");
    return c + argv;
}

// Blocks until the process ends. The result -1 covers a failed start, a timeout and an end by a
// signal. out and err are filled only when the process finished, so after a failed start or a
// timeout they keep what they held before.
int PrivateSystemBus::run(const QString& user, const QStringList& argv, QString* out, QString* err,
                          int timeoutMs) const {
    QProcess p;
    // With this environment the --system option of gdbus means the private bus, not the machine's.
    p.setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
    p.setStandardInputFile(QProcess::nullDevice());
    const QStringList c = command(user, argv);
    p.start(c.first(), c.mid(1));
    if (!p.waitForStarted(5000))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    if (out)
        *out = QString::fromUtf8(p.readAllStandardOutput());
    if (err)
        *err = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// The caller builds the message before stop() runs, which matters where it quotes the output of a
// process, since stop() destroys the process objects. The result is false, so start() can return
// the call itself.
bool PrivateSystemBus::fail(QString* error, const QString& what) {
    if (error)
        *error = what;
    stop();
    return false;
}

// Asks the bus daemon with NameHasOwner, which does not activate the service, as a call to the
// name itself could. gdbus prints (true,) or (false,), hence the search for the word. An attempt
// that fails counts like a false answer and is repeated. timeoutMs limits when a new attempt may
// begin; one already running can last as long as run() allows.
bool PrivateSystemBus::waitForName(const QString& name, int timeoutMs) const {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        QString out;
        if (run({},
                {QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--system"),
                 QStringLiteral("--dest"), QStringLiteral("org.freedesktop.DBus"),
                 QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("--method"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                 name},
                &out) == 0 &&
            out.contains(QStringLiteral("true")))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// A bind mount needs an existing target of the same kind, so an empty file is made for the program
// and a folder for the translations. run() without a user then mounts as root inside the holder's
// namespace. A program /build/zelkwatch becomes programs/zelkwatch under the bus's folder there,
// while outside that path stays an empty file. The mounts vanish with the namespace, which is why
// each start() needs a new call.
QString PrivateSystemBus::reachableProgram(const QString& program, QString* error) const {
    const QFileInfo built(program);
    const QString folder = dir_.filePath(QStringLiteral("programs"));
    const QString placed = folder + QLatin1Char('/') + built.fileName();
    // Opening this for writing touches only the placeholder, because this process does not see the
    // mount over it. It must not be the built program's own path.
    QFile target(placed);
    if (!openDir(folder) || !target.open(QIODevice::WriteOnly) ||
        !target.setPermissions(target.permissions() | QFileDevice::ExeOwner |
                               QFileDevice::ReadOther | QFileDevice::ExeOther)) {
        if (error)
            *error = QStringLiteral("cannot make ") + placed;
        return {};
    }
    target.close();
    QList<QPair<QString, QString>> binds{{built.absoluteFilePath(), placed}};
    const QString translations = built.absolutePath() + QStringLiteral("/translations");
    if (QFileInfo(translations).isDir()) {
        if (!openDir(folder + QStringLiteral("/translations"))) {
            if (error)
                *error = QStringLiteral("cannot make a translations folder in ") + folder;
            return {};
        }
        binds.append({translations, folder + QStringLiteral("/translations")});
    }
    // A bound file is reached through the folders above its place, not above the build.
    for (const auto& [from, to] : binds) {
        QString out, err;
        if (run({}, {QStringLiteral("mount"), QStringLiteral("--bind"), from, to}, &out, &err) !=
            0) {
            if (error)
                *error = QStringLiteral("cannot bind %1 at %2: %3").arg(from, to, out + err);
            return {};
        }
    }
    return placed;
}

// The question goes to the bus daemon and not to the helper, so asking does not start the helper.
// When nobody owns the name, the daemon answers with an error, gdbus ends with a status other than
// 0, and the result is 0.
qint64 PrivateSystemBus::helperPid() const {
    QString out;
    if (run({},
            {QStringLiteral("gdbus"), QStringLiteral("call"), QStringLiteral("--system"),
             QStringLiteral("--dest"), QStringLiteral("org.freedesktop.DBus"),
             QStringLiteral("--object-path"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("--method"),
             QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
             QStringLiteral("org.zelkwatch.Helper1")},
            &out) != 0)
        return 0;
    // "(uint32 1234,)"
    const QString digits = out.section(QLatin1Char(' '), 1).section(QLatin1Char(','), 0, 0);
    // In the example the part after the first space is 1234,) and the part of it before the comma
    // is 1234. Text that is no number gives 0, the same as no helper.
    return digits.toLongLong();
}

// Reads the whole log afresh on each call; a log that cannot be opened gives an empty string.
// stop() leaves the file in place, so it can still be read after the bus has ended, until the next
// start() removes it.
QString PrivateSystemBus::daemonOutput() const {
    QFile log(dir_.filePath(QStringLiteral("daemon.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

bool PrivateSystemBus::start(const Options& o, QString* error) {
    // Without this a start() that fails before the daemon opens its log anew would leave
    // daemonOutput() showing an earlier run.
    QFile::remove(dir_.filePath(QStringLiteral("daemon.log")));
    // QTemporaryDir makes its folder with mode 0700, which would keep other users from the socket
    // and the files in it, so it is opened to 0755.
    if (!dir_.isValid() || !openDir(dir_.path()))
        return fail(error, QStringLiteral("no temporary folder"));
    const QString dist = QStringLiteral(ZW_HELPER_DIST);

    // polkit's folders as the package would leave them, plus the program's files.
    const QString actions = dir_.filePath(QStringLiteral("actions"));
    // This folder gets the program's rule alone and etcRules stays empty. Mounted over the two
    // system folders below, they hide the rules installed there, so those do not influence a
    // test's answers.
    const QString rules = dir_.filePath(QStringLiteral("rules"));
    const QString etcRules = dir_.filePath(QStringLiteral("etc-rules"));
    const QString services = dir_.filePath(QStringLiteral("services"));
    for (const QString& d : {actions, rules, etcRules, services})
        if (!openDir(d))
            return fail(error, QStringLiteral("cannot make ") + d);
    // The mount hides the whole actions folder, so the machine's other policies are copied to stay
    // known to polkitd. The program's policy is written after them and replaces a copy of the same
    // name, so the file from the build counts even where the program is installed.
    const QDir systemActions(QStringLiteral("/usr/share/polkit-1/actions"));
    for (const QString& f : systemActions.entryList({QStringLiteral("*.policy")}, QDir::Files))
        QFile::copy(systemActions.filePath(f), actions + QLatin1Char('/') + f);
    QFile policy(dist + QStringLiteral("/org.zelkwatch.helper.policy"));
    QFile rule(dist + QStringLiteral("/50-zelkwatch.rules"));
    if (!policy.open(QIODevice::ReadOnly) || !rule.open(QIODevice::ReadOnly) ||
        !writeFile(actions + QStringLiteral("/org.zelkwatch.helper.policy"), policy.readAll()) ||
        !writeFile(rules + QStringLiteral("/50-zelkwatch.rules"), rule.readAll()))
        return fail(error, QStringLiteral("cannot place the polkit files"));

    // /etc/group with the group zelkwatch.
    QFile etcGroup(QStringLiteral("/etc/group"));
    const gid_t gid = freeGid();
    if (!etcGroup.open(QIODevice::ReadOnly) || gid == 0)
        return fail(error, QStringLiteral("cannot read /etc/group"));
    QByteArray groups = etcGroup.readAll();
    // Without a newline at the end the new entry would run into the last group's line.
    if (!groups.endsWith('\n'))
        groups += '\n';
    // With the group id 64990 and the member daemon the line reads zelkwatch:x:64990:daemon.
    groups += "zelkwatch:x:" + QByteArray::number(gid) + ':' + o.groupMember.toUtf8() + '\n';
    const QString groupFile = dir_.filePath(QStringLiteral("group"));
    if (!writeFile(groupFile, groups))
        return fail(error, QStringLiteral("cannot write the group file"));

    // The helper: its root-owned configuration, and the activation file naming the build.
    const QString config = dir_.filePath(QStringLiteral("helper.conf"));
    if (!writeFile(config, "[samba]\nConfig=" + o.sambaConfig.toUtf8() + '\n'))
        return fail(error, QStringLiteral("cannot write the helper configuration"));
    // With 60 idle seconds and no deadline the line is the helper's path, then --idle-exit 60
    // --config and the path of helper.conf. A deadline of 0 leaves its option out altogether, so
    // the helper's default applies. The bus daemon splits the line into words, so neither path may
    // hold a blank.
    const QByteArray exec =
        QByteArray(ZW_HELPER_BINARY) + " --idle-exit " + QByteArray::number(o.helperIdleSeconds) +
        " --config " + config.toUtf8() +
        (o.helperBusDeadlineSeconds > 0
             ? " --bus-deadline " + QByteArray::number(o.helperBusDeadlineSeconds)
             : QByteArray());
    // The bus configuration names no separate launch helper, so the daemon starts this program
    // itself. The helper thereby inherits the mount namespace, and its output goes to the daemon's
    // log.
    if (!writeFile(services + QStringLiteral("/org.zelkwatch.Helper1.service"),
                   "[D-BUS Service]\nName=org.zelkwatch.Helper1\nExec=" + exec + "\nUser=root\n"))
        return fail(error, QStringLiteral("cannot write the activation file"));

    // The bus: root and polkitd may own names; everyone else may reach the bus itself and
    // polkit; the program's own policy decides the rest.
    const QByteArray busConfig =
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig>\n"
        "  <listen>" +
        address().toUtf8() + "</listen>\n" +
        (o.tcpPort ? "  <listen>tcp:host=127.0.0.1,bind=127.0.0.1,port=" +
                         QByteArray::number(o.tcpPort) + "</listen>\n"
                   : QByteArray()) +
        "  <auth>EXTERNAL</auth>\n"
        "  <servicedir>" +
        services.toUtf8() +
        "</servicedir>\n"
        "  <policy context=\"default\">\n"
        "    <allow user=\"*\"/>\n"
        "    <deny own=\"*\"/>\n"
        "    <deny send_type=\"method_call\"/>\n"
        "    <allow send_type=\"signal\"/>\n"
        "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
        "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
        "    <allow receive_type=\"method_call\"/>\n"
        "    <allow receive_type=\"method_return\"/>\n"
        "    <allow receive_type=\"error\"/>\n"
        "    <allow receive_type=\"signal\"/>\n"
        "    <allow send_destination=\"org.freedesktop.DBus\"/>\n"
        "    <allow send_destination=\"org.freedesktop.PolicyKit1\"/>\n"
        "  </policy>\n"
        "  <policy user=\"root\">\n"
        "    <allow own=\"*\"/>\n"
        "    <allow send_destination=\"*\"/>\n"
        "  </policy>\n"
        "  <policy user=\"polkitd\">\n"
        "    <allow own=\"org.freedesktop.PolicyKit1\"/>\n"
        "  </policy>\n"
        "  <include>" +
        dist.toUtf8() +
        "/org.zelkwatch.Helper1.conf</include>\n"
        "</busconfig>\n";
    // The order of the rules above matters, because the last match wins: the default context first
    // denies owning names and sending method calls, then opens the bus and polkit, and the
    // sections for single users are applied after it.
    const QString busConfigFile = dir_.filePath(QStringLiteral("bus.conf"));
    if (!writeFile(busConfigFile, busConfig))
        return fail(error, QStringLiteral("cannot write the bus configuration"));

    // The bind mounts are made by the process that unshare starts, so they can only ever
    // land in the new namespace; it then stays there as the namespace's anchor.
    const QList<QPair<QString, QString>> mounts = {
        {actions, QStringLiteral("/usr/share/polkit-1/actions")},
        {rules, QStringLiteral("/usr/share/polkit-1/rules.d")},
        {etcRules, QStringLiteral("/etc/polkit-1/rules.d")},
        {groupFile, QStringLiteral("/etc/group")},
    };
    // The second sh only fills $0, so the pairs of source and target begin at $1 and shift 2 moves
    // on to the next pair. set -e ends the shell at the first mount that fails, so sleep is
    // reached only when all are in place. unshare and exec both replace the running process, so
    // the pid QProcess knows is the one that stays in the namespace. Private propagation keeps the
    // mounts from spreading back to the machine.
    QStringList holderArgs{QStringLiteral("--mount"),
                           QStringLiteral("--propagation"),
                           QStringLiteral("private"),
                           QStringLiteral("--"),
                           QStringLiteral("sh"),
                           QStringLiteral("-c"),
                           QStringLiteral("set -e; while [ $# -gt 0 ]; do mount --bind \"$1\" "
                                          "\"$2\"; shift 2; done; exec sleep 86400"),
                           QStringLiteral("sh")};
    for (const auto& [from, to] : mounts)
        holderArgs << from << to;
    holder_ = std::make_unique<QProcess>();
    holder_->setProcessChannelMode(QProcess::MergedChannels);
    holder_->start(QStringLiteral("unshare"), holderArgs);
    if (!holder_->waitForStarted(5000))
        return fail(error, QStringLiteral("unshare did not start"));
    QElapsedTimer t;
    t.start();
    const QString ourNs = QFileInfo(QStringLiteral("/proc/self/ns/mnt")).symLinkTarget();
    // waitForStarted() tells only that unshare runs. The process takes the name sleep after its
    // last mount, and the daemon must not start earlier, or it could see the machine's own
    // /etc/group.
    auto ready = [&] {
        const qint64 pid = holder_->processId();
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        const QString ns = QFileInfo(QStringLiteral("/proc/%1/ns/mnt").arg(pid)).symLinkTarget();
        return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "sleep" &&
               !ns.isEmpty() && ns != ourNs;
    };
    while (!ready()) {
        if (t.elapsed() > 5000 || holder_->state() != QProcess::Running)
            return fail(error, QStringLiteral("no private mount namespace: ") +
                                   QString::fromUtf8(holder_->readAll()));
        QThread::msleep(10);
    }

    daemon_ = std::make_unique<QProcess>();
    daemon_->setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
    // Into a file: the daemon logs every message its policy refuses, and a pipe that the
    // test does not read while it waits for something else would stop the whole bus.
    daemon_->setProcessChannelMode(QProcess::MergedChannels);
    daemon_->setStandardOutputFile(dir_.filePath(QStringLiteral("daemon.log")));
    // nsenter replaces itself with the daemon, and --nofork keeps the daemon from moving to
    // another process. daemonPid() and the signals sent in stop() therefore reach the daemon
    // itself.
    const QStringList d = command({}, {QStringLiteral("dbus-daemon"),
                                       QStringLiteral("--config-file=") + busConfigFile,
                                       QStringLiteral("--nofork"), QStringLiteral("--nopidfile")});
    daemon_->start(d.first(), d.mid(1));
    if (!daemon_->waitForStarted(5000))
        return fail(error, QStringLiteral("dbus-daemon did not start"));
    // The daemon gets ten seconds of its own, whatever the namespace took. Its socket file appears
    // when it begins to listen, and polkitd could not connect before that.
    t.restart();
    while (!QFileInfo::exists(dir_.filePath(QStringLiteral("bus")))) {
        if (t.elapsed() > 10000 || daemon_->state() != QProcess::Running)
            return fail(error, QStringLiteral("dbus-daemon did not listen: ") + daemonOutput());
        QThread::msleep(10);
    }

    polkitd_ = std::make_unique<QProcess>();
    polkitd_->setProcessEnvironment(environment(QProcessEnvironment::systemEnvironment()));
    const QStringList pk = command({}, {PolkitD, QStringLiteral("--no-debug")});
    polkitd_->start(pk.first(), pk.mid(1));
    // A running process is not enough: callers can reach polkitd only once it owns its name. A
    // polkitd that could not start at all shows up here as well. The helper is not started here,
    // since the bus does that at the first message to its name.
    if (!waitForName(QStringLiteral("org.freedesktop.PolicyKit1"), 15000))
        return fail(error, QStringLiteral("polkitd did not take its name: ") +
                               QString::fromUtf8(polkitd_->readAll()));
    return true;
}

// May be called twice or after a start() that failed halfway, since each pointer is tested before
// use. The helper's pid has to be asked for first, because only a running daemon can tell it and
// the question itself runs inside the holder's namespace.
void PrivateSystemBus::stop() {
    const qint64 helper = daemon_ && daemon_->state() == QProcess::Running ? helperPid() : 0;
    // This is the reverse of the start order: polkitd goes before its bus, and the holder last, as
    // the other two were entered through it. Each gets five seconds to end on SIGTERM before it is
    // killed.
    for (auto* p : {&polkitd_, &daemon_, &holder_}) {
        if (*p && (*p)->state() != QProcess::NotRunning) {
            (*p)->terminate();
            if (!(*p)->waitForFinished(5000)) {
                (*p)->kill();
                (*p)->waitForFinished(5000);
            }
        }
        p->reset();
    }
    // The helper ends by itself when its bus goes; make sure of it.
    if (helper > 1) {
        // The bus daemon started the helper, so it is no QProcess here that could be waited for.
        // Its entry in /proc is watched instead, for up to three seconds.
        QElapsedTimer t;
        t.start();
        while (QFileInfo::exists(QStringLiteral("/proc/%1").arg(helper)) && t.elapsed() < 3000)
            QThread::msleep(20);
        if (QFileInfo::exists(QStringLiteral("/proc/%1").arg(helper)))
            ::kill(pid_t(helper), SIGKILL);
    }
}

} // namespace zw::test
