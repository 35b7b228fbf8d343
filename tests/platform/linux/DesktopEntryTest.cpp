/*
 * Follows the way from the text of a desktop entry to the icon of a running program. execProgram
 * and parseDesktopEntry are tested on plain strings. The last test then writes programs, a link
 * and entries into a temporary folder and asks LinuxProgramIcons, built from entry folders and
 * program search folders, for icons by executable path.
 */
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/LinuxProgramIcons.h"

#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace zw::platform;

TEST(DesktopEntry, ExecProgramFollowsTheQuotingRules) {
    // Arguments and field codes such as %u are dropped, and quotes keep blanks inside the
    // program's path. Within quotes a backslash gives the next character, so \" becomes a plain
    // quote. A leading env is skipped together with its NAME=value words: from "/usr/bin/env FOO=1
    // prog" only "prog" remains.
    const std::pair<const char*, const char*> cases[] = {
        {"firefox %u", "firefox"},
        {"/usr/bin/foo --bar", "/usr/bin/foo"},
        {"\"/opt/My App/run\" %F", "/opt/My App/run"},
        {"\"/opt/a\\\"b/run\"", "/opt/a\"b/run"},
        {"env LANG=C GDK_BACKEND=x11 /usr/bin/tool -x", "/usr/bin/tool"},
        {"/usr/bin/env FOO=1 prog", "prog"},
        {"   spaced   ", "spaced"},
        {"", ""},
    };
    for (const auto& [exec, program] : cases)
        EXPECT_EQ(execProgram(QString::fromUtf8(exec)), QString::fromUtf8(program)) << exec;
}

TEST(DesktopEntry, ReadsTheMainGroupOnly) {
    // In the file \s stands for a blank and is decoded inside the quoted program, giving "/opt/my
    // edit/bin/edit". The blanks around "=" in the Icon line do not belong to key or value. The
    // action group comes last, so its Exec and Icon would win if groups were not kept apart.
    const DesktopEntry e = parseDesktopEntry("# comment\n"
                                             "[Desktop Entry]\n"
                                             "Type=Application\n"
                                             "Name=Editor\n"
                                             "Exec=\"/opt/my\\sedit/bin/edit\" %f\n"
                                             "TryExec=edit\n"
                                             "Icon = accessories-text-editor\n"
                                             "[Desktop Action new]\n"
                                             "Exec=/other --new\n"
                                             "Icon=other\n");
    EXPECT_TRUE(e.application);
    EXPECT_FALSE(e.hidden);
    EXPECT_EQ(e.program, QStringLiteral("/opt/my edit/bin/edit"));
    EXPECT_EQ(e.tryExec, QStringLiteral("edit"));
    EXPECT_EQ(e.icon, QStringLiteral("accessories-text-editor"));

    EXPECT_TRUE(parseDesktopEntry("[Desktop Entry]\nHidden=true\n").hidden);
    EXPECT_FALSE(parseDesktopEntry("[Desktop Entry]\nType=Link\n").application);
    // Bytes that are not UTF-8, a line with an empty key and a group header without its closing
    // bracket must simply yield no program.
    const DesktopEntry junk = parseDesktopEntry(QByteArray(2000, '\xff') + "\n=\n[x\n");
    EXPECT_TRUE(junk.program.isEmpty());
}

TEST(LinuxProgramIcons, EntriesMapTheirProgramsToIcons) {
    zw::test::TempDir dir;
    // Programs: one by absolute path, one found on the search path, one through a
    // symbolic link (the running program's path is the real file).
    dir.write(QStringLiteral("bin/viewer"), "#!/bin/sh\n");
    dir.write(QStringLiteral("opt/real-editor"), "#!/bin/sh\n");
    dir.write(QStringLiteral("opt/other"), "#!/bin/sh\n");
    // Gives the files the owner's execute bit, so that they count as programs for a lookup that
    // checks it.
    for (const char* p : {"bin/viewer", "opt/real-editor", "opt/other"})
        QFile::setPermissions(dir.file(QString::fromLatin1(p)),
                              QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ASSERT_TRUE(QFile::link(dir.file(QStringLiteral("opt/real-editor")),
                            dir.file(QStringLiteral("bin/editor"))));
    dir.write(QStringLiteral("apps/viewer.desktop"),
              "[Desktop Entry]\nType=Application\nExec=viewer %f\nIcon=image-viewer\n");
    // This entry lies in a subfolder, so the scan has to descend, and its Exec names the link
    // rather than the real file.
    dir.write(QStringLiteral("apps/sub/editor.desktop"),
              "[Desktop Entry]\nType=Application\nExec=" +
                  dir.file(QStringLiteral("bin/editor")).toUtf8() + "\nIcon=/icons/editor.png\n");
    // The program exists and is executable, so Hidden=true is the only reason for it to have no
    // icon.
    dir.write(QStringLiteral("apps/hidden.desktop"),
              "[Desktop Entry]\nType=Application\nHidden=true\nExec=" +
                  dir.file(QStringLiteral("opt/other")).toUtf8() + "\nIcon=gone\n");
    // A later folder does not override an earlier one.
    dir.write(QStringLiteral("apps2/viewer.desktop"),
              "[Desktop Entry]\nType=Application\nExec=viewer\nIcon=second\n");

    // The first list holds the entry folders in order of precedence. The second is the search
    // path, through which the bare name "viewer" becomes bin/viewer.
    LinuxProgramIcons icons({dir.file(QStringLiteral("apps")), dir.file(QStringLiteral("apps2"))},
                            {dir.file(QStringLiteral("bin"))});
    EXPECT_EQ(icons.iconFor(dir.file(QStringLiteral("bin/viewer"))),
              QStringLiteral("image-viewer"));
    // The entry names bin/editor, but both the link and its target must lead to the same icon.
    EXPECT_EQ(icons.iconFor(dir.file(QStringLiteral("opt/real-editor"))),
              QStringLiteral("/icons/editor.png"));
    EXPECT_EQ(icons.iconFor(dir.file(QStringLiteral("bin/editor"))),
              QStringLiteral("/icons/editor.png"));
    // QString() compares equal to any empty string, so these checks do not tell a null answer from
    // an empty one.
    EXPECT_EQ(icons.iconFor(dir.file(QStringLiteral("opt/other"))), QString());
    EXPECT_EQ(icons.iconFor(QStringLiteral("/no/such/program")), QString());
    EXPECT_EQ(icons.iconFor(QString()), QString());
}
