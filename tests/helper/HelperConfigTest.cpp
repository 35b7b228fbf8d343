/*
 * Puts a different kind of file at one path for each case and checks whether HelperConfig::load()
 * accepts it. A missing file gives the defaults, and a regular file of root's that others cannot
 * write gives its samba setting. The rest are refused, with a reason that starts with the path.
 */
#include "helper/HelperConfig.h"

#include "support/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace zw;
using helper::HelperConfig;

TEST(HelperConfig, OnlyARegularFileThatOnlyRootMayChangeIsRead) {
    // Files made here belong to whoever runs the test, and chown() to another user needs root as
    // well.
    if (!test::isRoot())
        GTEST_SKIP() << "the file's owner matters only to root";
    test::TempDir dir;
    const QString path = dir.file(QStringLiteral("helper.conf"));
    const QByteArray bytes = QFile::encodeName(path);
    const QByteArray good = "[samba]\nConfig=/etc/samba/other.conf\n";
    struct Case {
        const char* what;
        std::function<bool()> make;
        std::optional<QString> sambaConfig; // nullopt: refused
    };
    const std::vector<Case> cases = {
        {"missing: the defaults", [] { return true; }, QString()},
        {"root's, mode 644",
         [&] {
             // chmod() after the write sets the exact mode, whatever the umask left.
             dir.write(QStringLiteral("helper.conf"), good);
             return ::chmod(bytes.constData(), 0644) == 0;
         },
         QStringLiteral("/etc/samba/other.conf")},
        {"writable by the group",
         [&] {
             dir.write(QStringLiteral("helper.conf"), good);
             return ::chmod(bytes.constData(), 0664) == 0;
         },
         std::nullopt},
        {"another user's",
         [&] {
             // Mode and content are those of the accepted case, so only the owner can cause the
             // refusal.
             dir.write(QStringLiteral("helper.conf"), good);
             return ::chmod(bytes.constData(), 0644) == 0 &&
                    ::chown(bytes.constData(), 65534, 0) == 0;
         },
         std::nullopt},
        {"a link to root's file",
         [&] {
             // The target would be accepted under its own name; the link alone is refused.
             dir.write(QStringLiteral("real.conf"), good);
             return ::chmod(QFile::encodeName(dir.file(QStringLiteral("real.conf"))).constData(),
                            0644) == 0 &&
                    QFile::link(dir.file(QStringLiteral("real.conf")), path);
         },
         std::nullopt},
        {"a FIFO (nothing waits for a writer)",
         [&] { return ::mkfifo(bytes.constData(), 0644) == 0; }, std::nullopt},
    };
    // The path is cleared before each case, since mkfifo() and link() fail on an existing name.
    // Unlinking a symbolic link leaves its target alone.
    for (const Case& c : cases) {
        ::unlink(bytes.constData());
        ASSERT_TRUE(c.make()) << c.what;
        QString reason;
        const auto config = HelperConfig::load(path, &reason);
        ASSERT_EQ(config.has_value(), c.sambaConfig.has_value())
            << c.what << ": " << reason.toStdString();
        if (config) {
            EXPECT_EQ(config->sambaConfig, *c.sambaConfig) << c.what;
        } else {
            EXPECT_TRUE(reason.startsWith(path)) << c.what;
        }
    }
}
