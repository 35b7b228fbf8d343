// The Debian package as CPack builds it: its control fields, its files, what the
// Debian tools say about it, and the program run from an unpacked copy.

#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <optional>

using zw::test::isRoot;
using zw::test::TempDir;

namespace {

// Both macros come from outside this file and must expand to string literals, because
// QStringLiteral accepts nothing else.
const QString PackageDir = QStringLiteral(ZW_PACKAGE_DIR);
const QString Version = QStringLiteral(ZW_VERSION);
// The headless program's output and its saved log must both begin with this text, compared as
// UTF-8 bytes.
const QString Title = QStringLiteral("Zelk_PC監視2 v1.33");

// Kept as text because the sizes mostly build paths such as 48x48; the pixel check turns them into
// numbers.
const QStringList IconSizes = {"16", "22", "24", "32", "48", "64", "128", "256"};

struct Ran {
    // Stays -1 when a program did not start, ran out of time or was ended by a signal, so it
    // cannot be mistaken for a real exit status.
    int code = -1;
    QString out, err;
};

// Finds a tool on PATH or in the system folders a root shell would search.
QString tool(const QString& name) {
    QString path = QStandardPaths::findExecutable(name);
    // PATH wins; the fixed folders are searched only when it has no match. An empty result means
    // the tool is not installed, which callers turn into a skip.
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    return path;
}

// Runs a program to its end and collects its output. A given environment replaces the system's as
// a whole, so callers start from a copy of the system environment and add to it.
Ran runTool(const QString& program, const QStringList& args, int timeoutMs = 120000,
            std::optional<QProcessEnvironment> env = std::nullopt) {
    QProcess p;
    auto e = env.value_or(QProcessEnvironment::systemEnvironment());
    // Set last, so it overrides the caller's value too: the tests match English messages and
    // decode the output as UTF-8.
    e.insert("LC_ALL", "C.UTF-8");
    p.setProcessEnvironment(e);
    p.start(program, args);
    Ran r;
    if (!p.waitForStarted(10000))
        return r;
    // A program that overruns is killed and waited for before the QProcess goes out of scope. Its
    // output is dropped and the result keeps code -1.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QString describe(const Ran& r) {
    return QStringLiteral("exit %1\n%2\n%3").arg(r.code).arg(r.out, r.err);
}

// Every file under a folder, relative to it.
QStringList filesUnder(const QString& root, const QStringList& nameFilters = {}) {
    QStringList files;
    // QDir::System also lists links whose target does not exist, as an absolute link in an
    // unpacked package may be. An empty filter list matches every name.
    QDirIterator it(root, nameFilters, QDir::Files | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    // Directory order is not fixed, so sorting keeps the file lists in failure messages comparable
    // between runs.
    files.sort();
    return files;
}

// The package unpacked into a folder of its own (dpkg-deb -x), with its control
// files beside it (dpkg-deb -e).
class Package : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture for each test, so every test unpacks its own copy and may
    // change it without affecting the others.
    TempDir dir;
    QString deb, root, control;

    // Finds the one built package and unpacks it. A skip or a failed assertion here leaves SetUp
    // early, and GoogleTest then does not run the test body, so the bodies can rely on deb, root
    // and control being filled.
    void SetUp() override {
        const QString dpkgDeb = tool("dpkg-deb");
        if (dpkgDeb.isEmpty())
            GTEST_SKIP() << "dpkg-deb is not installed";
        // The wildcard stands for the architecture, the last part of a Debian package file name.
        const QStringList debs =
            QDir(PackageDir).entryList({"zelkwatch_" + Version + "_*.deb"}, QDir::Files);
        // No package is excused only when dpkg-shlibdeps is absent too. With that tool present, an
        // empty list falls through to the size check and fails.
        if (debs.isEmpty() && tool("dpkg-shlibdeps").isEmpty())
            GTEST_SKIP() << "dpkg-shlibdeps is not installed (dpkg-dev): no package was built";
        // More than one match fails as well, since it would be unclear which package is under
        // test.
        ASSERT_EQ(debs.size(), 1) << debs.join(' ').toStdString();
        deb = QDir(PackageDir).filePath(debs.first());
        root = dir.file("root");
        control = dir.file("control");
        const Ran x = runTool(dpkgDeb, {"-x", deb, root});
        ASSERT_EQ(x.code, 0) << describe(x).toStdString();
        const Ran e = runTool(dpkgDeb, {"-e", deb, control});
        ASSERT_EQ(e.code, 0) << describe(e).toStdString();
    }

    // Asked for a single field, dpkg-deb prints the bare value without the field name. The exit
    // code is not looked at, so a failed call shows up as an empty or unexpected value in the
    // caller's comparison.
    QString field(const QString& name) const {
        return runTool(tool("dpkg-deb"), {"-f", deb, name}).out.trimmed();
    }

    // The path must be relative. QDir::filePath returns an absolute path unchanged, so
    // "/usr/bin/zelkwatch" would name the program of the running system instead of the unpacked
    // one.
    QString installed(const QString& path) const { return QDir(root).filePath(path); }

    // systemd-analyze's offline exposure score of an installed unit is at most limit.
    void expectExposureAtMost(const QString& analyze, const QString& name, double limit) const {
        // --offline scores the unit file itself, so the service need not be loaded or running.
        const Ran r = runTool(analyze, {"security", "--offline=true", "--root=" + root,
                                        installed("usr/lib/systemd/system/" + name)});
        // An assertion in a helper returns from the helper only. The test is marked as failed, but
        // its later checks still run.
        ASSERT_EQ(r.code, 0) << describe(r).toStdString();
        // The unit name is escaped because its dots would otherwise match any character.
        const QRegularExpressionMatch m =
            QRegularExpression("Overall exposure level for " + QRegularExpression::escape(name) +
                               ": ([0-9.]+)")
                .match(r.out);
        ASSERT_TRUE(m.hasMatch()) << r.out.toStdString();
        // A lower score means less exposure, so a stricter unit passes without a change to the
        // limit.
        EXPECT_LE(m.captured(1).toDouble(), limit) << r.out.toStdString();
    }

    // The service units of the package, wherever under lib/systemd they were put.
    QStringList units() const {
        // The folder test matches both lib/ and usr/lib/. It also leaves out D-Bus activation
        // files, which end in .service too but lie in dbus-1/system-services.
        QStringList found;
        for (const QString& f : filesUnder(root, {"*.service", "*.socket", "*.timer"}))
            if (f.contains("lib/systemd/system/"))
                found << f;
        return found;
    }
};

// Declares var in the calling scope and returns from the calling function when the tool is
// missing. It expands to several statements, so it belongs directly in a test body, not as the
// unbraced body of an if or loop.
#define REQUIRE_TOOL(var, name)                                                                    \
    const QString var = tool(name);                                                                \
    if (var.isEmpty())                                                                             \
    GTEST_SKIP() << name << " is not installed"

TEST_F(Package, ControlFieldsNameVersionAndDependencies) {
    EXPECT_EQ(field("Package"), "zelkwatch");
    EXPECT_EQ(field("Version"), Version);
    // The Qt pattern has no end boundary, so a package name with a suffix, such as libqt6core6t64,
    // matches too.
    const QString depends = field("Depends");
    // Computed from the binary's libraries ...
    EXPECT_TRUE(depends.contains(QRegularExpression("\\blibqt6core6"))) << depends.toStdString();
    // A version bound is required here, as in "libc6 (>= 2.38)"; a bare libc6 does not match.
    EXPECT_TRUE(depends.contains(QRegularExpression("\\blibc6 \\(>= "))) << depends.toStdString();
    // ... plus the programs the watch runs, the group's creation and Qt's own translations.
    for (const QString p : {"samba-common-bin", "smbclient", "adduser", "qt6-translations-l10n"})
        EXPECT_TRUE(depends.contains(QRegularExpression("(^|, )" + p + "($|,| )")))
            << p.toStdString() << " in " << depends.toStdString();
    // The pattern wants samba as a whole entry without a version: "samba, cups" matches,
    // "samba-common-bin" does not.
    EXPECT_TRUE(field("Recommends").contains(QRegularExpression("(^|, )samba($|,)")));
}

TEST_F(Package, HoldsEveryFileOfTheProgram) {
    // The list is a minimum: a file missing from the package fails the test, an additional one
    // does not. A newly installed file is therefore checked only once it is added here.
    QStringList expected = {
        "usr/bin/zelkwatch",
        "usr/share/applications/zelkwatch.desktop",
        "usr/share/icons/hicolor/scalable/apps/zelkwatch.svg",
        "usr/share/metainfo/org.zelkwatch.zelkwatch.metainfo.xml",
        "usr/share/doc/zelkwatch/user-guide.html",
        "usr/share/zelkwatch/translations/zelkwatch_en.qm",
        "usr/share/doc/zelkwatch/copyright",
        "usr/share/doc/zelkwatch/changelog.gz",
        "usr/share/man/man1/zelkwatch.1.gz",
        "usr/lib/systemd/system/zelkwatch.service",
        "usr/lib/tmpfiles.d/zelkwatch.conf",
        // The root helper and its bus, systemd and polkit files.
        "usr/libexec/zelkwatch/zelkwatch-helper",
        "usr/share/dbus-1/system.d/org.zelkwatch.Helper1.conf",
        "usr/share/dbus-1/system-services/org.zelkwatch.Helper1.service",
        "usr/lib/systemd/system/zelkwatch-helper.service",
        "usr/share/polkit-1/actions/org.zelkwatch.helper.policy",
        "usr/share/polkit-1/rules.d/50-zelkwatch.rules",
    };
    for (const QString& size : IconSizes)
        expected << "usr/share/icons/hicolor/" + size + "x" + size + "/apps/zelkwatch.png";
    const QStringList files = filesUnder(root);
    for (const QString& f : expected)
        EXPECT_TRUE(files.contains(f)) << f.toStdString() << " is missing; the package holds:\n"
                                       << files.join('\n').toStdString();
    // dpkg-deb -x does not unpack the control files, so they are looked for in the folder that -e
    // filled.
    for (const QString script : {"postinst", "prerm", "postrm", "md5sums"})
        EXPECT_TRUE(QFile::exists(QDir(control).filePath(script))) << script.toStdString();
}

TEST_F(Package, IconsHaveTheirSizes) {
    for (const QString& size : IconSizes) {
        // A missing or unreadable file gives a null image, whose size would say nothing, so the
        // test stops at the first one.
        const QImage image(
            installed("usr/share/icons/hicolor/" + size + "x" + size + "/apps/zelkwatch.png"));
        ASSERT_FALSE(image.isNull()) << size.toStdString();
        EXPECT_EQ(image.width(), size.toInt());
        EXPECT_EQ(image.height(), size.toInt());
        EXPECT_TRUE(image.hasAlphaChannel());
    }
}

TEST_F(Package, LintianReportsNoErrors) {
    REQUIRE_TOOL(lintian, "lintian");
    // --no-cfg keeps the machine's own lintian settings out of the result. The time limit is
    // raised to five minutes.
    const Ran r = runTool(lintian, {"--no-cfg", "--display-level", ">=warning", deb}, 300000);
    // Other exit codes are let through, because the verdict comes from the reported tags and not
    // from the status.
    ASSERT_NE(r.code, -1) << "lintian did not finish";
    // Error tags must start a line on standard output; on standard error they count anywhere in a
    // line, as a program name may come before them.
    const QStringList errors =
        r.out.split('\n').filter(QRegularExpression("^E: ")) + r.err.split('\n').filter("E: ");
    EXPECT_TRUE(errors.isEmpty()) << describe(r).toStdString();
    // Warnings do not fail the test, so they are printed to keep them visible in its log.
    std::cout << r.out.toStdString();
}

TEST_F(Package, DesktopEntryValidates) {
    REQUIRE_TOOL(validate, "desktop-file-validate");
    const QString entry = installed("usr/share/applications/zelkwatch.desktop");
    const Ran r = runTool(validate, {entry});
    EXPECT_EQ(r.code, 0) << describe(r).toStdString();
    EXPECT_FALSE(r.out.contains("error:")) << r.out.toStdString();

    // The entry starts the installed tray program with the installed icon.
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The multiline option lets ^ and $ match at each line. The whole line must agree, so an Exec
    // with an added argument would fail.
    EXPECT_TRUE(
        text.contains(QRegularExpression("^Exec=zelkwatch$", QRegularExpression::MultilineOption)));
    EXPECT_TRUE(
        text.contains(QRegularExpression("^Name\\[ja\\]=", QRegularExpression::MultilineOption)));
    EXPECT_TRUE(text.contains(QRegularExpression("^Name=", QRegularExpression::MultilineOption)));
    EXPECT_TRUE(text.contains("\nCategories=System;Monitor;Network;\n"));
    EXPECT_TRUE(QFile::exists(installed("usr/bin/zelkwatch")));
    EXPECT_TRUE(QFile::exists(installed("usr/share/icons/hicolor/scalable/apps/zelkwatch.svg")));
}

TEST_F(Package, AppStreamMetainfoValidates) {
    REQUIRE_TOOL(appstreamcli, "appstreamcli");
    // --no-net skips checks that need the network, such as whether links can be reached, so the
    // result does not depend on a connection.
    const Ran r = runTool(appstreamcli,
                          {"validate", "--no-net", "--pedantic",
                           installed("usr/share/metainfo/org.zelkwatch.zelkwatch.metainfo.xml")});
    EXPECT_EQ(r.code, 0) << describe(r).toStdString();
}

TEST_F(Package, SystemdUnitsVerify) {
    REQUIRE_TOOL(analyze, "systemd-analyze");
    // Taken before the host's units are copied in below, so that the loop verifies the package's
    // own units and not the host's sockets.
    const QStringList found = units();
    ASSERT_TRUE(found.contains("usr/lib/systemd/system/zelkwatch.service"))
        << found.join(' ').toStdString();
    // --root: the unit's programs are looked up in the unpacked package; the targets
    // and sockets the units order themselves against come from this system.
    const QString unitDir = installed("usr/lib/systemd/system");
    // QFile::copy does not overwrite, so a unit of the package keeps its place. Where both host
    // folders are the same directory, the second round changes nothing.
    for (const QString hostDir : {"/usr/lib/systemd/system", "/lib/systemd/system"})
        for (const QString& target : QDir(hostDir).entryList({"*.target", "*.socket"}, QDir::Files))
            QFile::copy(QDir(hostDir).filePath(target), QDir(unitDir).filePath(target));
    for (const QString& unit : found) {
        const Ran r = runTool(analyze, {"verify", "--man=no", "--root=" + root, installed(unit)});
        EXPECT_EQ(r.code, 0) << unit.toStdString() << "\n" << describe(r).toStdString();
        // Anything written to standard error fails the test too, which catches complaints that
        // leave the exit code at 0.
        EXPECT_TRUE(r.err.trimmed().isEmpty()) << unit.toStdString() << "\n" << r.err.toStdString();
    }
}

TEST_F(Package, ServiceIsHardenedAndRunsTheHeadlessWatch) {
    REQUIRE_TOOL(analyze, "systemd-analyze");
    const QString unit = installed("usr/lib/systemd/system/zelkwatch.service");
    // The figure the README records; a change that loosens the service shows here.
    expectExposureAtMost(analyze, "zelkwatch.service", 2.8);

    QFile f(unit);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // The line breaks on both sides make this a match of the whole line, so a changed folder or an
    // added option has to be repeated here.
    EXPECT_TRUE(
        text.contains("\nExecStart=/usr/bin/zelkwatch --headless --data-dir /var/lib/zelkwatch "
                      "--metrics-dir /var/lib/prometheus/node-exporter\n"));
    EXPECT_TRUE(text.contains("\nStateDirectory=zelkwatch\n"));
    EXPECT_TRUE(text.contains("\nRestart=on-failure\n"));
}

TEST_F(Package, HelperIsHardenedAndMayWriteSambasFolders) {
    REQUIRE_TOOL(analyze, "systemd-analyze");
    const QString unit = installed("usr/lib/systemd/system/zelkwatch-helper.service");
    expectExposureAtMost(analyze, "zelkwatch-helper.service", 3.0);

    // smbstatus, run by the helper for a member's window, fails without these.
    QFile f(unit);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Captures the rest of the first ReadWritePaths line; a folder named on a second such line
    // would not be seen.
    const QRegularExpressionMatch paths =
        QRegularExpression("\nReadWritePaths=([^\n]*)\n").match(text);
    ASSERT_TRUE(paths.hasMatch()) << text.toStdString();
    // The leading "-" tells systemd to ignore a path that does not exist; without it the unit
    // would fail to start on a system lacking the folder. Splitting at spaces compares whole
    // entries, so "-/run/samba/x" does not count as "-/run/samba".
    for (const QString folder : {"/run/samba", "/var/lib/samba", "/var/cache/samba"})
        EXPECT_TRUE(paths.captured(1).split(' ').contains("-" + folder))
            << folder.toStdString() << " in " << paths.captured(1).toStdString();
}

TEST_F(Package, PolicyAndBusFilesParse) {
    REQUIRE_TOOL(xmllint, "xmllint");
    // Whatever XML the package carries: metainfo, D-Bus policies and activation files,
    // polkit actions.
    QStringList xml;
    // A .conf file counts only under dbus-1, because the tmpfiles.d one is not XML.
    for (const QString& f : filesUnder(root))
        if (f.endsWith(".xml") || f.endsWith(".policy") ||
            (f.contains("dbus-1/") && f.endsWith(".conf")))
            xml << f;
    // An empty list would let the loop below pass without having checked a file.
    ASSERT_FALSE(xml.isEmpty());
    for (const QString& f : xml) {
        // Checks that the file is well formed, not that it follows a DTD; --nonet keeps the parser
        // from fetching one.
        const Ran r = runTool(xmllint, {"--noout", "--nonet", installed(f)});
        EXPECT_EQ(r.code, 0) << f.toStdString() << "\n" << describe(r).toStdString();
    }
    // D-Bus activation files are key files, not XML.
    for (const QString& f : filesUnder(root, {"*.service"})) {
        // The systemd units match the same name filter and are passed over here.
        if (!f.contains("dbus-1/system-services/"))
            continue;
        QFile s(installed(f));
        ASSERT_TRUE(s.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(s.readAll());
        EXPECT_TRUE(text.startsWith("[D-BUS Service]")) << f.toStdString();
        EXPECT_TRUE(text.contains("\nName=")) << f.toStdString();
    }
}

TEST_F(Package, MaintainerScriptsCreateTheGroupAndLeaveUserDataAlone) {
    // The scripts run with the system's commands replaced by stubs that record their calls.
    TempDir stubs;
    // Besides the commands that add the group, the list holds those that could remove accounts or
    // files, so a call to one is recorded and does nothing to the machine.
    const QStringList stubbed = {"getent",
                                 "addgroup",
                                 "groupadd",
                                 "deluser",
                                 "delgroup",
                                 "groupdel",
                                 "userdel",
                                 "rm",
                                 "systemctl",
                                 "deb-systemd-helper",
                                 "deb-systemd-invoke",
                                 "systemd-tmpfiles"};
    for (const QString& name : stubbed) {
        // One script serves all the names: it appends its own name and arguments to the file in
        // CALLS. As getent it exits with GETENT_EXIT, which lets a case pretend that the group
        // exists; under any other name it succeeds.
        stubs.write(name, "#!/bin/sh\necho \"$(basename \"$0\") $*\" >> \"$CALLS\"\n"
                          "[ \"$(basename \"$0\")\" = getent ] && exit \"$GETENT_EXIT\"\nexit 0\n");
        // Without the execute permission the shell would not run the stub.
        QFile::setPermissions(stubs.file(name), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    struct Case {
        const char* script;
        QStringList args;
        const char* getentExit; // 2: no such group
        bool addsGroup;
    };
    // The group is added only on a configure where getent finds none. The second case is an
    // upgrade from 1.3.2 with the group present, so addgroup must not be called.
    const Case cases[] = {
        {"postinst", {"configure"}, "2", true}, {"postinst", {"configure", "1.3.2"}, "0", false},
        {"prerm", {"remove"}, "0", false},      {"postrm", {"remove"}, "0", false},
        {"postrm", {"purge"}, "0", false},
    };
    for (const Case& c : cases) {
        const QString calls = stubs.file(QStringLiteral("calls"));
        // The stubs append, so the file is removed to keep one case's calls out of the next. A
        // script that calls no stub leaves no file, which is read as empty text below.
        QFile::remove(calls);
        auto env = QProcessEnvironment::systemEnvironment();
        // The stubs' folder comes first, so a command the scripts call by its bare name reaches
        // the stub before the real one.
        env.insert("PATH", stubs.path() + ":/usr/sbin:/usr/bin:/sbin:/bin");
        env.insert("CALLS", calls);
        env.insert("GETENT_EXIT", c.getentExit);
        // Started through sh, the script's own #! line is not used, so -e is given here to stop at
        // the first failing command.
        const Ran r = runTool(
            "/bin/sh", QStringList{"-e", QDir(control).filePath(c.script)} + c.args, 30000, env);
        SCOPED_TRACE(std::string(c.script) + " " + c.args.join(' ').toStdString());
        EXPECT_EQ(r.code, 0) << describe(r).toStdString();
        QFile f(calls);
        const QString made =
            f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        EXPECT_EQ(made.contains("addgroup --system --quiet zelkwatch\n"), c.addsGroup)
            << made.toStdString();
        // The name must begin a recorded line, so "rm " within another command's arguments is not
        // taken for a removal.
        for (const QString removal : {"rm ", "deluser ", "delgroup ", "groupdel ", "userdel "})
            EXPECT_FALSE(made.contains(QRegularExpression("(^|\n)" + removal)))
                << made.toStdString();
    }
}

TEST_F(Package, InstalledProgramAnswersVersionAndHelp) {
    const QString exe = installed("usr/bin/zelkwatch");
    const Ran version = runTool(exe, {"--version"});
    EXPECT_EQ(version.code, 0) << describe(version).toStdString();
    // The space after the version matters: with version 1.33, the output "zelkwatch 1.331 " would
    // otherwise pass.
    EXPECT_TRUE(version.out.startsWith("zelkwatch " + Version + " ")) << version.out.toStdString();
    const Ran help = runTool(exe, {"--help"});
    EXPECT_EQ(help.code, 0) << describe(help).toStdString();
    for (const QString option : {"--headless", "--data-dir", "--print", "--help", "--version"})
        EXPECT_TRUE(help.out.contains(option)) << option.toStdString();
    const Ran wrong = runTool(exe, {"--no-such-option"});
    EXPECT_EQ(wrong.code, 2);
}

TEST_F(Package, InstalledManualPageCoversEveryOptionFilesAndExitCodes) {
    REQUIRE_TOOL(man, "man");
    const QString page = installed("usr/share/man/man1/zelkwatch.1.gz");
    auto env = QProcessEnvironment::systemEnvironment();
    // Wide lines keep option names and paths from being broken across two lines, which would hide
    // them from the searches below.
    env.insert("MANWIDTH", "200");
    // man keeps its formatting in redirected output only when this variable is not empty, so the
    // empty value overrides a setting from the caller's environment.
    env.insert("MAN_KEEP_FORMATTING", "");
    const Ran r = runTool(man, {"--warnings", "-E", "UTF-8", "-l", page}, 60000, env);
    ASSERT_EQ(r.code, 0) << describe(r).toStdString();
    EXPECT_TRUE(r.err.trimmed().isEmpty()) << "groff warnings:\n" << r.err.toStdString();
    // Bold may arrive as a letter, a backspace and the letter again; dropping each character with
    // its backspace leaves plain text. With a single backslash, \b is the backspace character
    // itself, not the word boundary written \\b elsewhere.
    const QString text = QString(r.out).remove(QRegularExpression(".\b"));

    // Every option that --help names, in its long and short form.
    const Ran help = runTool(installed("usr/bin/zelkwatch"), {"--help"});
    // An option counts only at the start or after white space or a comma: "-h, --help" gives both
    // forms, while the "-dir" inside --data-dir is not taken as one.
    const auto options = QRegularExpression("(?:^|\\s|,)(--?[a-z][a-z-]*)").globalMatch(help.out);
    QStringList seen;
    for (auto it = options; it.hasNext();)
        seen << it.next().captured(1);
    seen.removeDuplicates();
    // Guards the loop below: if the help text changed its layout and the pattern found next to
    // nothing, the comparison would pass without meaning.
    ASSERT_GE(seen.size(), 7) << help.out.toStdString();
    for (const QString& option : seen)
        EXPECT_TRUE(text.contains(option)) << option.toStdString() << " is not in the manual page";
    for (const QString target : {"interfaces", "sessions", "files", "connections"})
        EXPECT_TRUE(text.contains(target)) << target.toStdString();
    for (const QString section :
         {"EXIT STATUS", "FILES", "LANGUAGE", "setting.ini", "pcset.ini", "pcset2.ini",
          "/var/lib/zelkwatch", "/usr/share/doc/zelkwatch/user-guide.html", "zelkwatch.conf"})
        EXPECT_TRUE(text.contains(section)) << section.toStdString();
    // An exit code counts only as the first thing on an indented line, so digits elsewhere in the
    // page do not satisfy the check.
    EXPECT_TRUE(text.contains(QRegularExpression("\\n\\s+0\\s"))) << "exit code 0";
    EXPECT_TRUE(text.contains(QRegularExpression("\\n\\s+1\\s"))) << "exit code 1";
    EXPECT_TRUE(text.contains(QRegularExpression("\\n\\s+2\\s"))) << "exit code 2";
}

TEST_F(Package, InstalledUserGuideIsWhereTheMenuLooks) {
    // The program looks for the guide beside itself, then in ../share/doc/zelkwatch.
    const QString guide =
        QDir(installed("usr/bin")).filePath("../share/doc/zelkwatch/user-guide.html");
    // The path keeps its "..", so it opens only if the package holds usr/bin as well.
    QFile f(guide);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << guide.toStdString();
    EXPECT_TRUE(f.readAll().contains("<html"));
}

TEST_F(Package, InstalledHeadlessWatchStopsCleanlyOnSigterm) {
    if (!isRoot())
        GTEST_SKIP() << "the service runs the watch as root";
    TempDir data;
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    // Without the display variables the run shows that --headless starts with no desktop session.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.insert("LC_ALL", "C.UTF-8");
    env.insert("QT_ENABLE_REGEXP_JIT", "0"); // as the service runs it
    p.setProcessEnvironment(env);
    p.start(installed("usr/bin/zelkwatch"), {"--headless", "--data-dir", data.path()});
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray out;
    // Waits up to about ten seconds, 100 rounds of at most 100 ms. The bytes are joined before
    // searching, because one read may end in the middle of a multibyte character.
    for (int i = 0; i < 100 && !out.contains("監視を開始しました。"); ++i) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("監視を開始しました。")) << out.toStdString();
    EXPECT_EQ(p.state(), QProcess::Running);
    ::kill(pid_t(p.processId()), SIGTERM);
    // A process ended by the signal itself would be reported as CrashExit. NormalExit with code 0
    // therefore shows that the program handled SIGTERM and shut down on its own.
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The closing message is written after the signal, so the rest of the output is read once the
    // process has ended.
    out += p.readAllStandardOutput();
    EXPECT_TRUE(out.startsWith(Title.toUtf8())) << out.toStdString();
    EXPECT_TRUE(out.trimmed().endsWith("システムが終了されました。")) << out.toStdString();

    const QStringList logs = QDir(data.file("logs")).entryList({"*.txt"}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const QByteArray saved = data.read("logs/" + logs.first());
    EXPECT_TRUE(saved.startsWith(Title.toUtf8()));
    // The saved log ends its lines with CR LF, so the last message is compared with both
    // characters.
    EXPECT_TRUE(saved.endsWith("システムが終了されました。\r\n"));
    EXPECT_TRUE(data.exists("setting.ini"));
}

// A process of another user (nobody) holding a loopback connection; ended with the object.
class ForeignListener {
public:
    // Forks a child that gives up root, opens the connection and sends its port through a pipe.
    // The constructor returns once the port has arrived or the child has failed, so afterwards
    // port() is either usable or 0.
    ForeignListener() {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = ::fork();
        // Groups and group id are changed before the user id, because after setuid the child no
        // longer has the right to change them.
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and _exit.
            ::close(fds[0]);
            // Dumpable again after the change of user, as a program started by that user
            // is: its /proc entries then belong to it, not to root.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0 ||
                ::prctl(PR_SET_DUMPABLE, 1) != 0)
                ::_exit(1);
            // A listener and one connection to it: the watch lists connections, not listeners.
            const int s = ::socket(AF_INET, SOCK_STREAM, 0);
            const int c = ::socket(AF_INET, SOCK_STREAM, 0);
            // The zeroed port asks the kernel for a free one at bind; getsockname then writes it
            // into the same structure, which connect uses.
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t len = sizeof a;
            // One thread can connect and then accept, because the kernel completes the connection
            // into the listener's queue before accept is called.
            if (s < 0 || c < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                ::listen(s, 1) != 0 ||
                ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
                ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                ::accept(s, nullptr, nullptr) < 0)
                ::_exit(1);
            const unsigned short port = ntohs(a.sin_port);
            // Sent only after accept, so a parent that has read the port knows that the connection
            // exists.
            if (::write(fds[1], &port, sizeof port) != sizeof port)
                ::_exit(1);
            ::close(fds[1]);
            // The child must stay alive to keep its sockets open; the destructor ends it.
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        // The parent closed its write end first. If the child exits without writing, the last
        // writer is gone and read returns 0 instead of blocking forever.
        unsigned short port = 0;
        if (pid_ > 0 && ::read(fds[0], &port, sizeof port) == sizeof port)
            port_ = port;
        ::close(fds[0]);
    }
    ~ForeignListener() {
        // The check matters: kill with -1 would signal every process it may reach. waitpid then
        // collects the child so that no zombie remains.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST_F(Package, ServiceCapabilitiesFindTheOwnersOfOtherUsersSockets) {
    if (!isRoot())
        GTEST_SKIP() << "needs root to run the watch with a reduced capability set";
    REQUIRE_TOOL(setpriv, "setpriv");
    ForeignListener listener;
    ASSERT_NE(listener.port(), 0);
    // The child is forked without an exec, so it still runs under the name of this test program,
    // and that is the owner to look for.
    const QString ownName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The service's bounding set finds the owner; without either of the two /proc
    // capabilities the owner stays unknown, so neither is there by guesswork.
    struct Case {
        const char* bounding;
        bool findsOwner;
    };
    const Case cases[] = {
        {"-all,+kill,+sys_ptrace,+dac_read_search,+net_admin", true},
        {"-all,+kill,+dac_read_search,+net_admin", false},
        {"-all,+kill,+sys_ptrace,+net_admin", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounding);
        // The bounding set limits what even root gets when the program is executed. Each list
        // starts from -all, so only the capabilities named after it remain.
        const Ran r =
            runTool(setpriv, {"--bounding-set=" + QString::fromLatin1(c.bounding), "--no-new-privs",
                              "--", installed("usr/bin/zelkwatch"), "--print", "connections"});
        ASSERT_EQ(r.code, 0) << describe(r).toStdString();
        // The tabs around the number make it a whole column: port 4321 does not match 43210. Both
        // ends of the connection belong to the child, so the first matching row will do.
        const QStringList rows =
            r.out.split('\n').filter("\t" + QString::number(listener.port()) + "\t");
        ASSERT_FALSE(rows.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(rows.first().contains(ownName), c.findsOwner) << rows.first().toStdString();
    }
}

} // namespace
