/*
 * Runs a real smbd for tests in a network namespace of its own, with smbclient processes as its
 * clients. SmbdHarness::start() builds two namespaces and the link between them, writes the
 * configuration, fills a private password database and waits until smbd listens. SmbClient uses
 * the configuration and credentials files written there, so the harness has to be started first
 * and kept running while a client is in use. stop() ends smbd and whatever is left in both
 * namespaces, and fail() calls it when start() breaks off.
 */
#include "SmbdHarness.h"
#include "Commands.h"
#include "FolderAccess.h"

#include "platform/linux/LinuxServerService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zw::test {
namespace {

// Namespace names are this prefix, the maker's pid and a suffix, the form that
// removeLeftoverNamespaces() takes apart: process 4711 makes zwsm-4711-s and zwsm-4711-c.
constexpr const char* Prefix = "zwsm-";

// The default mode keeps the credentials files to their owner; start() passes 0644 for the two
// configuration files. chmod() sets the mode exactly, whatever the umask.
bool writeFile(const QString& path, const QByteArray& bytes, int mode = 0600) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(bytes);
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}

// Sixteen random small letters followed by 9Z, so each password also holds a digit and a capital.
QString randomPassword() {
    QString p;
    for (int i = 0; i < 16; ++i)
        p += QChar(u'a' + char16_t(QRandomGenerator::global()->bounded(26)));
    return p + QStringLiteral("9Z");
}

} // namespace

// The names depend on the pid alone, so two harnesses in one process would share them, and the
// second start() would delete the namespaces of the first. Run one at a time.
SmbdHarness::SmbdHarness() {
    const QString id = QString::number(::getpid());
    serverNs_ = QLatin1String(Prefix) + id + QStringLiteral("-s");
    clientNs_ = QLatin1String(Prefix) + id + QStringLiteral("-c");
}

SmbdHarness::~SmbdHarness() {
    stop();
}

bool SmbdHarness::isolateThisProcess() {
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The flags are read first and written back with IFF_UP added, so the others stay as they are.
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = short(ifr.ifr_flags | IFF_UP);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return up;
}

// Returns the first thing found missing as text to show, or nullopt when start() can be tried.
std::optional<QString> SmbdHarness::missingPrerequisite() {
    if (::geteuid() != 0)
        return QStringLiteral("needs root (network namespaces, smbd)");
    for (const char* program : {"smbd", "smbclient", "smbpasswd", "smbstatus", "ip"}) {
        const QString found = QStandardPaths::findExecutable(
            QString::fromLatin1(program), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"),
                                           QStringLiteral("/sbin"), QStringLiteral("/bin")});
        if (found.isEmpty())
            return QStringLiteral("needs %1 (scripts/setup installs samba and smbclient)")
                .arg(QLatin1String(program));
    }
    // The share and the configuration live there, reached by smbd serving other users.
    return temporaryFolderClosedToOthers();
}

bool SmbdHarness::run(const QString& program, const QStringList& args, QString* output,
                      const QByteArray& input) {
    return runCommand(program, args, output, input, 15000);
}

void SmbdHarness::removeLeftovers() {
    removeLeftoverNamespaces(QLatin1String(Prefix));
}

// Undoes a half-finished start(), so a caller that got false has nothing left to stop.
bool SmbdHarness::fail(QString* error, const QString& what) {
    if (error)
        *error = what;
    stop();
    return false;
}

QString SmbdHarness::configFile() const {
    return dir_.filePath(QStringLiteral("smb.conf"));
}
QString SmbdHarness::clientConfigFile() const {
    return dir_.filePath(QStringLiteral("client.conf"));
}
QString SmbdHarness::sharePath() const {
    return dir_.filePath(QStringLiteral("share"));
}
// The message command in smb.conf moves each message it receives to this path, so a later message
// replaces an earlier one and the file exists only after the first.
QString SmbdHarness::messageFile() const {
    return dir_.filePath(QStringLiteral("messages/message.txt"));
}

bool SmbdHarness::start(QString* error) {
    if (!dir_.isValid())
        return fail(error, QStringLiteral("no temporary folder"));
    // This spares namespaces whose maker is alive, and the pid in this harness's own names is that
    // of the running process, so those two are deleted separately below. Usually they do not
    // exist, and the result of that deletion is ignored.
    removeLeftovers();
    // Namespaces of a process with this pid that ended without cleaning up.
    for (const QString& ns : {serverNs_, clientNs_})
        run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"), ns});

    const QString ip = QStringLiteral("ip");
    const std::vector<QStringList> network = {
        {QStringLiteral("netns"), QStringLiteral("add"), serverNs_},
        {QStringLiteral("netns"), QStringLiteral("add"), clientNs_},
        {QStringLiteral("-n"), serverNs_, QStringLiteral("link"), QStringLiteral("set"),
         QStringLiteral("lo"), QStringLiteral("up")},
        {QStringLiteral("-n"), clientNs_, QStringLiteral("link"), QStringLiteral("set"),
         QStringLiteral("lo"), QStringLiteral("up")},
        // Interface names live inside the namespaces, so fixed names cannot collide.
        {QStringLiteral("-n"), serverNs_, QStringLiteral("link"), QStringLiteral("add"),
         QStringLiteral("zw0"), QStringLiteral("type"), QStringLiteral("veth"),
         QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("zw1"),
         QStringLiteral("netns"), clientNs_},
        {QStringLiteral("-n"), serverNs_, QStringLiteral("addr"), QStringLiteral("add"),
         QStringLiteral("10.213.0.1/24"), QStringLiteral("dev"), QStringLiteral("zw0")},
        {QStringLiteral("-n"), clientNs_, QStringLiteral("addr"), QStringLiteral("add"),
         QStringLiteral("10.213.0.2/24"), QStringLiteral("dev"), QStringLiteral("zw1")},
        {QStringLiteral("-n"), serverNs_, QStringLiteral("link"), QStringLiteral("set"),
         QStringLiteral("zw0"), QStringLiteral("up")},
        {QStringLiteral("-n"), clientNs_, QStringLiteral("link"), QStringLiteral("set"),
         QStringLiteral("zw1"), QStringLiteral("up")},
    };
    // Set before the first command, so that after a failure halfway stop() still deletes the
    // namespaces made until then.
    namespaces_ = true;
    for (const QStringList& args : network) {
        QString out;
        if (!run(ip, args, &out))
            return fail(error, QStringLiteral("ip %1: %2").arg(args.join(QLatin1Char(' ')), out));
    }

    // The share and messages folders get mode 01777 below: every account may create files there,
    // while the sticky bit keeps accounts from removing each other's. The folder above them is
    // opened to 0755, since QTemporaryDir makes it 0700 and other accounts could not pass through
    // it.
    QDir d(dir_.path());
    for (const char* sub :
         {"lock", "state", "cache", "pid", "private", "log", "ncalrpc", "share", "messages"})
        d.mkpath(QLatin1String(sub));
    // The clients' users write to the share; the message command runs as the guest account.
    ::chmod(QFile::encodeName(sharePath()).constData(), 01777);
    ::chmod(QFile::encodeName(dir_.filePath(QStringLiteral("messages"))).constData(), 01777);
    ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
    const QString root = dir_.path();
    // The lock, state, cache, pid and private folders all lie under the temporary folder, so this
    // smbd shares no data with one installed on the machine. %1 becomes that folder and %2 the
    // port; %s and %m are no numbered places, so arg() leaves them for Samba to fill in.
    const QByteArray conf =
        QStringLiteral("[global]\n"
                       "  netbios name = ZWTESTSRV\n"
                       "  workgroup = ZWTEST\n"
                       "  server role = standalone server\n"
                       "  smb ports = %2 139\n"
                       "  lock directory = %1/lock\n"
                       "  state directory = %1/state\n"
                       "  cache directory = %1/cache\n"
                       "  pid directory = %1/pid\n"
                       "  private dir = %1/private\n"
                       "  ncalrpc dir = %1/ncalrpc\n"
                       "  log file = %1/log/log.%m\n"
                       "  passdb backend = tdbsam:%1/private/passdb.tdb\n"
                       "  server min protocol = NT1\n"
                       "  disable netbios = yes\n"
                       "  load printers = no\n"
                       "  printcap name = /dev/null\n"
                       "  disable spoolss = yes\n"
                       "  usershare path =\n"
                       "  name resolve order = host\n"
                       "  message command = /bin/sh -c '/bin/mv %s %1/messages/message.txt' &\n"
                       "[share]\n"
                       "  path = %1/share\n"
                       "  read only = no\n")
            .arg(root)
            .arg(Port)
            .toUtf8();
    if (!writeFile(configFile(), conf, 0644))
        return fail(error, QStringLiteral("cannot write smb.conf"));
    // The clients get a file of their own with the same folders, so smbclient keeps away from the
    // machine's Samba data too.
    const QByteArray clientConf = QStringLiteral("[global]\n"
                                                 "  client min protocol = NT1\n"
                                                 "  name resolve order = host\n"
                                                 "  lock directory = %1/lock\n"
                                                 "  state directory = %1/state\n"
                                                 "  cache directory = %1/cache\n"
                                                 "  private dir = %1/private\n")
                                      .arg(root)
                                      .toUtf8();
    if (!writeFile(clientConfigFile(), clientConf, 0644))
        return fail(error, QStringLiteral("cannot write client.conf"));

    // Existing system accounts, added to the private password database only.
    users_ = {{QStringLiteral("daemon"), randomPassword()},
              {QStringLiteral("bin"), randomPassword()}};
    // With -s smbpasswd reads the new password and its repetition from standard input, hence the
    // two equal lines; -a adds the account to the database named in the file after -c. The same
    // password then goes into a file such as auth-daemon, which SmbClient finds by the user's
    // name.
    for (const User& u : users_) {
        QString out;
        if (!run(QStringLiteral("smbpasswd"),
                 {QStringLiteral("-c"), configFile(), QStringLiteral("-a"), QStringLiteral("-s"),
                  u.name},
                 &out, (u.password + QLatin1Char('\n') + u.password + QLatin1Char('\n')).toUtf8()))
            return fail(error, QStringLiteral("smbpasswd %1: %2").arg(u.name, out));
        if (!writeFile(
                dir_.filePath(QStringLiteral("auth-") + u.name),
                QStringLiteral("username = %1\npassword = %2\n").arg(u.name, u.password).toUtf8()))
            return fail(error, QStringLiteral("cannot write the client's credentials"));
    }

    smbd_ = std::make_unique<QProcess>();
    // smbd signals its whole process group when it ends; give it a group of its own.
    smbd_->setChildProcessModifier([] { ::setsid(); });
    smbd_->setProcessChannelMode(QProcess::MergedChannels);
    // The file lies in the log folder, so diagnostics() shows it along with smbd's other logs.
    smbd_->setStandardOutputFile(dir_.filePath(QStringLiteral("log/smbd.out")));
    // ip replaces itself with smbd after entering the namespace, and --foreground keeps smbd in
    // that process. The pid QProcess knows is therefore smbd's own, which waitListening() relies
    // on.
    smbd_->start(ip, {QStringLiteral("netns"), QStringLiteral("exec"), serverNs_,
                      QStringLiteral("smbd"), QStringLiteral("--foreground"),
                      QStringLiteral("--no-process-group"),
                      QStringLiteral("--configfile=") + configFile()});
    if (!smbd_->waitForStarted(5000))
        return fail(error, QStringLiteral("smbd did not start"));
    // Both ports from the smb ports line must be open before a test may connect; the second gets a
    // shorter limit, as smbd is already up by then.
    if (!waitListening(Port, 15000) || !waitListening(139, 5000)) {
        QFile log(dir_.filePath(QStringLiteral("log/smbd.out")));
        log.open(QIODevice::ReadOnly);
        return fail(error, QStringLiteral("smbd is not listening: ") +
                               QString::fromUtf8(log.readAll().right(2000)));
    }
    return true;
}

// The kernel's table writes ports as four upper-case hexadecimal digits, so port 139 is searched
// as :008B. The table read here lists IPv4 sockets only.
bool SmbdHarness::waitListening(int port, int timeoutMs) const {
    // smbd's own view of its namespace's sockets: a listening socket on the port.
    const QByteArray local = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (!smbd_ || smbd_->state() != QProcess::Running)
            return false;
        QFile tcp(QStringLiteral("/proc/%1/net/tcp").arg(smbd_->processId()));
        if (tcp.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : tcp.readAll().split('\n')) {
                // After the split, field 1 is the local address, 2 the remote one and 3 the state,
                // where 0A means listening. A line with 00000000:008B in field 1 and 0A in field 3
                // thus matches port 139. The heading has no such address, and the empty last line
                // has too few fields.
                const QList<QByteArray> f = line.simplified().split(' ');
                if (f.size() > 3 && f[1].endsWith(local) && f[3] == "0A")
                    return true;
            }
        }
        QThread::msleep(20);
    }
    return false;
}

// Gives at most the last 1500 bytes of each log. stop() leaves the logs in place, so this also
// works after a start() that failed.
QString SmbdHarness::diagnostics() const {
    QString text;
    const QDir logs(dir_.filePath(QStringLiteral("log")));
    for (const QString& name : logs.entryList(QDir::Files)) {
        QFile f(logs.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            text +=
                QStringLiteral("--- %1\n").arg(name) + QString::fromUtf8(f.readAll().right(1500));
    }
    return text;
}

// smbd first gets three seconds to end by itself; then what remains in the namespaces is killed
// and their names are deleted. The killing has to come first, because a namespace without a name
// lives on while a process runs in it, and ip could no longer list its processes. A second call
// finds no smbd_ and namespaces_ false, and does nothing.
void SmbdHarness::stop() {
    if (smbd_) {
        if (smbd_->state() != QProcess::NotRunning) {
            smbd_->terminate();
            if (!smbd_->waitForFinished(3000)) {
                smbd_->kill();
                smbd_->waitForFinished(3000);
            }
        }
        smbd_.reset();
    }
    if (namespaces_) {
        // smbd's children and any client left in the namespaces.
        for (const QString& ns : {serverNs_, clientNs_}) {
            QString pids;
            run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("pids"), ns}, &pids);
            for (const QString& pid : pids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (pid.toLongLong() > 1)
                    ::kill(pid_t(pid.toLongLong()), SIGKILL);
            run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("delete"), ns});
        }
        namespaces_ = false;
    }
}

// Starts an interactive smbclient in the namespace ns, which then takes its commands from standard
// input. The credentials come from the file that start() wrote, so user must be one of the
// harness's accounts. -E sends smbclient's messages to standard error, and the merged channels
// bring them into output() all the same. extra follows the fixed arguments.
SmbClient::SmbClient(const SmbdHarness& harness, const QString& ns, const QString& address,
                     int port, const SmbdHarness::User& user, const QStringList& extra) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args{QStringLiteral("netns"),
                     QStringLiteral("exec"),
                     ns,
                     QStringLiteral("smbclient"),
                     QStringLiteral("//%1/share").arg(address),
                     QStringLiteral("--port=%1").arg(port),
                     QStringLiteral("--configfile=") + harness.clientConfigFile(),
                     QStringLiteral("--authentication-file=") +
                         QDir(harness.dir()).filePath(QStringLiteral("auth-") + user.name),
                     QStringLiteral("-E")};
    process_.start(QStringLiteral("ip"), args + extra);
    process_.waitForStarted(5000);
}

SmbClient::SmbClient(const SmbdHarness& harness, const SmbdHarness::User& user)
    : SmbClient(harness, harness.clientNamespace(), QLatin1String(SmbdHarness::ServerAddress),
                SmbdHarness::Port, user) {}

// The client is killed and not asked to quit, so to smbd the connection simply breaks off. As ip
// was replaced by smbclient, the signal reaches the client itself.
SmbClient::~SmbClient() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

// Waits until the line is handed over, not until smbclient has carried it out; use waitForOutput()
// for its answer.
void SmbClient::command(const QString& line) {
    process_.write(line.toUtf8() + '\n');
    process_.waitForBytesWritten(1000);
}

QString SmbClient::output() {
    out_ += process_.readAll();
    return QString::fromUtf8(out_);
}

// output() holds everything since the start, so text printed by an earlier command matches at
// once. Wait for something that only the new command prints. The text is looked for once even with
// a timeout of 0.
bool SmbClient::waitForOutput(const QString& text, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!output().contains(text)) {
        if (t.elapsed() > timeoutMs)
            return false;
        process_.waitForReadyRead(50);
    }
    return true;
}

// Asks LinuxServerService, set to the harness's configuration, again and again until it lists a
// session with exactly this computer and user. A session need not be listed the moment a client
// connects, so a single look could miss it.
bool SmbdHarness::waitForSession(const QString& computer, const QString& user,
                                 int timeoutMs) const {
    platform::LinuxServerService::Options o;
    o.configFile = configFile();
    platform::LinuxServerService service(o);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        for (const auto& rec : service.enumerate().sessions)
            if (rec.computer == computer && rec.user == user)
                return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace zw::test
