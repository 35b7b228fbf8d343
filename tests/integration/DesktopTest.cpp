// The windowed program on a Wayland desktop: a real compositor (weston's headless
// backend), with XWayland and without it, and a notification service on a private
// session bus.
#include "Commands.h"
#include "support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace zw::test;

namespace {

// Two label and value pairs, each line ended by CRLF, passed to the check program as one argument
// in both tests.
const QString ShareAlert = QStringLiteral("[マシン名]\r\nKEIRI-PC02\r\n[ユーザ名]\r\nyamada\r\n");

// Tests the condition before the clock, so a condition that already holds succeeds even with a
// limit of 0. It runs no event loop: a condition that depends on a QProcess has to pump that
// process itself. The limit is looked at only between calls, so a slow condition can overrun it.
template <typename F> bool waitFor(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// A file that cannot be opened reads as empty, so a caller that polls for some text simply tries
// again until the file is there.
QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// A process of the test, stopped (SIGTERM, then SIGKILL) when the object goes.
struct Child {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Child() {
        // A process that never started or has already ended needs no signal and no wait.
        if (process->state() == QProcess::NotRunning)
            return;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
};

// weston with its headless backend in a runtime folder of its own; with XWayland
// when asked. Its Wayland socket and X display are private to the test's folder
// (the X display number is the first free one, read from weston's log).
class Compositor {
public:
    // Gives the reason to skip, or nothing when the programs are there. Without XWayland the list
    // names weston twice, which only repeats the same check.
    static std::optional<QString> missing(bool xwayland) {
        for (const char* program : {"weston", xwayland ? "Xwayland" : "weston"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                return QStringLiteral("%1 is not installed").arg(QLatin1String(program));
        return std::nullopt;
    }

    // Has to succeed before session() or display() is used, since it sets the socket and display
    // they hand out. On failure it fills why, with weston's log where weston ran but did not get
    // ready; a weston left running is stopped by its Child.
    bool start(bool xwayland, QString* why) {
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0700);
        // A bare name, which Wayland resolves inside XDG_RUNTIME_DIR: process 4242 gets
        // zw-weston-4242 in the test's folder, the very file awaited below.
        socket_ = QStringLiteral("zw-weston-%1").arg(::getpid());
        if (xwayland) {
            // XWayland's sockets live here whatever the runtime folder.
            QDir().mkpath(QStringLiteral("/tmp/.X11-unix"));
            ::chmod("/tmp/.X11-unix", 01777);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        // Neither display of a desktop the tests may be run from is passed on to weston.
        env.remove("WAYLAND_DISPLAY");
        env.remove("DISPLAY");
        weston_.process->setProcessEnvironment(env);
        weston_.process->setStandardOutputFile(dir_.file("weston.log"));
        // Append lets both streams share one log; truncating here would work against the output
        // already sent to the same file.
        weston_.process->setStandardErrorFile(dir_.file("weston.log"), QIODevice::Append);
        // An idle time of 0 keeps the screen from going idle, and the fixed size is what the
        // window positions in the XWayland test are worked out from.
        QStringList args{"--backend=headless-backend.so", "--socket=" + socket_, "--idle-time=0",
                         "--width=1024", "--height=640"};
        if (xwayland)
            args << "--xwayland";
        weston_.process->start(QStringLiteral("weston"), args);
        if (!weston_.process->waitForStarted(5000)) {
            *why = QStringLiteral("weston does not start");
            return false;
        }
        // A started process is not yet a listening one; the socket file is the sign that clients
        // can connect.
        if (!waitFor([&] { return QFileInfo::exists(dir_.file(socket_)); }, 10000)) {
            *why = QStringLiteral("weston made no socket: ") + readAll(dir_.file("weston.log"));
            return false;
        }
        if (xwayland) {
            static const QRegularExpression listening(
                QStringLiteral("listening on display (:\\d+)"));
            if (!waitFor(
                    [&] { return listening.match(readAll(dir_.file("weston.log"))).hasMatch(); },
                    10000)) {
                *why =
                    QStringLiteral("XWayland did not come up: ") + readAll(dir_.file("weston.log"));
                return false;
            }
            // The colon is part of the capture, so a log line ending in "display :1" gives ":1",
            // usable as DISPLAY as it stands.
            display_ = listening.match(readAll(dir_.file("weston.log"))).captured(1);
        }
        return true;
    }

    // The environment of a program on this desktop's session: no platform chosen.
    QProcessEnvironment session() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An inherited choice would decide the platform that the tests expect the program to pick
        // for itself.
        env.remove("QT_QPA_PLATFORM");
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        env.insert("WAYLAND_DISPLAY", socket_);
        env.insert("XDG_SESSION_TYPE", "wayland");
        env.insert("LC_ALL", "C.UTF-8");
        // libxkbcommon-x11 hands strndup() buffers without a terminating zero, which the
        // sanitizers' strict string checks report as an overflow inside that library.
        if (env.contains("ASAN_OPTIONS"))
            env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":strict_string_checks=0");
        // Empty means started without XWayland. An inherited DISPLAY must go then, or the program
        // could reach an X server outside this desktop.
        if (display_.isEmpty())
            env.remove("DISPLAY");
        else
            env.insert("DISPLAY", display_);
        return env;
    }
    const QString& display() const { return display_; }
    QString runtimeDir() const { return dir_.path(); }

private:
    // Declared before weston_, so destroyed after it: weston is stopped before the folder object
    // holding its socket and log goes.
    TempDir dir_;
    Child weston_;
    QString socket_;
    QString display_;
};

// Looks only for the plugin's file name in the Qt installation the test itself uses; a missing
// folder counts as no plugin.
bool haveQtWayland() {
    const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/platforms");
    return !platforms.entryList({"libqwayland-*.so"}).isEmpty();
}

} // namespace

TEST(Desktop, OnWaylandWithXWaylandTheProgramRunsOnX11AndTheAlertStandsInItsSlot) {
    if (const auto why = Compositor::missing(true))
        GTEST_SKIP() << why->toStdString();
    if (QStandardPaths::findExecutable("xwininfo").isEmpty())
        GTEST_SKIP() << "xwininfo (x11-utils) is not installed";
    Compositor desktop;
    QString why;
    ASSERT_TRUE(desktop.start(true, &why)) << why.toStdString();

    // Declared after the compositor, so the program is stopped before the desktop it is drawn on.
    Child check;
    check.process->setProcessEnvironment(desktop.session());
    check.process->start(QStringLiteral(ZW_ALERT_OUTPUT_CHECK), {ShareAlert});
    QString out;
    ASSERT_TRUE(waitFor(
        [&] {
            // This wait is what moves the child's output along, as no event loop runs. Output is
            // gathered across polls because it can arrive in pieces, and a program that ends early
            // ends the wait too.
            check.process->waitForReadyRead(100);
            out += QString::fromUtf8(check.process->readAllStandardOutput());
            return out.contains("window ") || check.process->state() == QProcess::NotRunning;
        },
        15000))
        << out.toStdString();
    // xcb is Qt's X11 platform, picked here although WAYLAND_DISPLAY is set as well.
    EXPECT_TRUE(out.contains("platform xcb")) << out.toStdString();
    static const QRegularExpression windowLine(
        QStringLiteral("window (-?\\d+) (-?\\d+) (\\d+) (\\d+)"));
    const auto placed = windowLine.match(out);
    ASSERT_TRUE(placed.hasMatch())
        << out.toStdString()
        << QString::fromUtf8(check.process->readAllStandardError()).toStdString();

    // The X server's own view: the alert's window stands flush with the bottom-right
    // corner of the 1024 x 640 screen (slot 1; no panel, so the work area is the screen).
    QString tree;
    ASSERT_TRUE(runCommand("xwininfo", {"-display", desktop.display(), "-root", "-tree"}, &tree));
    // The dot stops at a line end, so title and geometry come from one line of the tree. The
    // offsets captured are those right after the size, which xwininfo gives relative to the parent
    // window; they equal the screen position for a direct child of the root.
    static const QRegularExpression alertWindow(
        QStringLiteral("\"Zelk Monitor\".*\\s(\\d+)x(\\d+)\\+(-?\\d+)\\+(-?\\d+)"));
    const auto shown = alertWindow.match(tree);
    ASSERT_TRUE(shown.hasMatch()) << tree.toStdString();
    const int w = shown.captured(1).toInt(), h = shown.captured(2).toInt();
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 67);
    // With a width of 160 the left edge is 1024 - 160 = 864, and with a height of 67 the top edge
    // is 640 - 67 = 573.
    EXPECT_EQ(shown.captured(3).toInt(), 1024 - w);
    EXPECT_EQ(shown.captured(4).toInt(), 640 - h);
    // The position the program reported must agree with the one the X server gave.
    EXPECT_EQ(placed.captured(1).toInt(), 1024 - w);
    EXPECT_EQ(placed.captured(2).toInt(), 640 - h);
}

TEST(Desktop, OnWaylandWithoutXWaylandTheAlertIsANotification) {
    if (const auto why = Compositor::missing(false))
        GTEST_SKIP() << why->toStdString();
    if (!haveQtWayland())
        GTEST_SKIP() << "Qt's Wayland platform plugin (qt6-wayland) is not installed";
    // An entry passes if it is found on the PATH or is itself an executable file. Python is named
    // by its full path so that the import probe and the mock service use the same interpreter.
    for (const char* program : {"dbus-daemon", "/usr/bin/python3"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty() &&
            !QFileInfo(QString::fromLatin1(program)).isExecutable())
            GTEST_SKIP() << program << " is not installed";
    if (!runCommand("/usr/bin/python3", {"-c", "import dbusmock"}))
        GTEST_SKIP() << "python3-dbusmock is not installed";

    Compositor desktop;
    QString why;
    ASSERT_TRUE(desktop.start(false, &why)) << why.toStdString();

    // A session bus of the test's own, with a notification service that logs its calls.
    TempDir bus;
    const QString address = "unix:path=" + bus.file("bus");
    Child daemon;
    // Without forking, the daemon stays the process that Child holds and can stop.
    daemon.process->start("dbus-daemon", {"--session", "--nofork", "--address=" + address});
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(bus.file("bus")); }, 10000));
    Child notifications;
    QProcessEnvironment busEnv = QProcessEnvironment::systemEnvironment();
    busEnv.insert("DBUS_SESSION_BUS_ADDRESS", address);
    notifications.process->setProcessEnvironment(busEnv);
    // The template makes the mock act as a notification service, and -l writes each call it
    // receives to the log read at the end.
    notifications.process->start(
        "/usr/bin/python3",
        {"-m", "dbusmock", "--session", "-t", "notification_daemon", "-l", bus.file("calls.log")});
    // A running mock may not have claimed its name yet. The bus itself is asked until the name has
    // an owner, so the program does not start before there is a service to notify.
    ASSERT_TRUE(waitFor(
        [&] {
            QString owner;
            QProcess q;
            q.setProcessEnvironment(busEnv);
            q.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                  "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                  "string:org.freedesktop.Notifications"});
            q.waitForFinished(3000);
            return q.readAllStandardOutput().contains("boolean true");
        },
        15000));

    Child check;
    QProcessEnvironment env = desktop.session();
    // Sends the notification to the private bus instead of the session bus of whoever runs the
    // tests.
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    check.process->setProcessEnvironment(env);
    check.process->start(QStringLiteral(ZW_ALERT_OUTPUT_CHECK), {ShareAlert});
    // Here the program must end by itself, unlike the XWayland test, which reads while it runs;
    // both streams are therefore complete when read.
    ASSERT_TRUE(check.process->waitForFinished(20000));
    const QString out = QString::fromUtf8(check.process->readAllStandardOutput());
    const QString err = QString::fromUtf8(check.process->readAllStandardError());
    EXPECT_TRUE(out.contains("platform wayland")) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(out.contains("notified")) << out.toStdString();
    // The same marker the XWayland test waits for: no window position may be reported when the
    // alert goes out as a notification.
    EXPECT_FALSE(out.contains("window ")) << out.toStdString();
    // Said once, on standard error.
    EXPECT_EQ(err.count(QStringLiteral("デスクトップの通知で知らせます")), 1) << err.toStdString();

    // The service got the alert's texts: title and the four lines.
    ASSERT_TRUE(waitFor([&] { return readAll(bus.file("calls.log")).contains("Notify"); }, 5000));
    const QString calls = readAll(bus.file("calls.log"));
    // The spaces on both sides match the method name as a word of its own, and a count of 1 rules
    // out a repeated alert.
    EXPECT_EQ(calls.count(QStringLiteral(" Notify ")), 1) << calls.toStdString();
    // The CRLF pairs of the alert arrive as single line feeds, and the closing quote right after
    // yamada shows that the last line break is dropped.
    EXPECT_TRUE(calls.contains(
        QStringLiteral("\"Zelk Monitor\" \"[マシン名]\nKEIRI-PC02\n[ユーザ名]\nyamada\"")))
        << calls.toStdString();
}
