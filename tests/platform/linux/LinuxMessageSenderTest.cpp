/*
 * Runs LinuxMessageSender against shell scripts that take the place of smbclient. A script records
 * its arguments, one per line, and its standard input, then prints prepared text and ends with a
 * chosen exit code. This shows both what the tool is given and how its answer becomes a
 * MessageResult. The second test takes the configuration path from an INI file and follows it to
 * the command line.
 */
#include "platform/linux/LinuxMessageSender.h"

#include "support/TempDir.h"

#include <QSettings>
#include <gtest/gtest.h>

using namespace zw::platform;
using zw::test::TempDir;

TEST(LinuxMessageSender, MessageResultsFromTheClientsOutput) {
    TempDir dir;
    struct Case {
        const char* name;
        QByteArray output;
        int exitCode;
        MessageResult expected;
    };
    // The exit code alone does not decide the result: the "refused" row ends with 0 and still has
    // to be Failed because of the status in its text. A status without a result of its own, as in
    // the last row, also gives Failed.
    const Case cases[] = {
        {"sent", "Type your message, ending it with a Control-D\n", 0, MessageResult::Sent},
        {"unknown name", "Connection to NOPE failed. Error NT_STATUS_INVALID_ADDRESS\n", 1,
         MessageResult::RecipientNotFound},
        {"refused", "cli_message returned NT_STATUS_REQUEST_NOT_ACCEPTED\n", 0,
         MessageResult::Failed},
        {"timed out", "Connection to PC01 failed. Error NT_STATUS_IO_TIMEOUT\n", 1,
         MessageResult::TimedOut},
        {"no message service",
         "Connection to 10.0.0.2 failed (Error NT_STATUS_CONNECTION_REFUSED)\n", 1,
         MessageResult::Refused},
        {"no route", "Connection to 10.0.0.2 failed (Error NT_STATUS_HOST_UNREACHABLE)\n", 1,
         MessageResult::Unreachable},
        {"no network", "Connection to 10.0.0.2 failed (Error NT_STATUS_NETWORK_UNREACHABLE)\n", 1,
         MessageResult::Unreachable},
        {"other", "session setup failed: NT_STATUS_ACCESS_DENIED\n", 1, MessageResult::Failed},
    };
    for (const Case& c : cases) {
        dir.write(QStringLiteral("out.txt"), c.output);
        LinuxMessageSender::Options o;
        // "$@" in quotes keeps each argument whole, so a value with blanks still makes a single
        // line. The script reads its input to the end before it answers, so the recorded message
        // is complete when sendMessage returns.
        o.smbclient = dir.script(QStringLiteral("smbclient"),
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                     dir.file(QStringLiteral("args")).toUtf8() + "'\ncat > '" +
                                     dir.file(QStringLiteral("stdin")).toUtf8() + "'\ncat '" +
                                     dir.file(QStringLiteral("out.txt")).toUtf8() + "'\nexit " +
                                     QByteArray::number(c.exitCode) + "\n");
        LinuxMessageSender service(o);
        // The recipient starts with a dash and holds a blank and a semicolon. Joined to --message=
        // it can be taken neither for an option nor for shell text.
        EXPECT_EQ(service.sendMessage(QStringLiteral("-PC 01;x"), QStringLiteral("me"),
                                      QStringLiteral("こんにちは\nbye")),
                  c.expected)
            << c.name;
        EXPECT_EQ(dir.read(QStringLiteral("args")),
                  QByteArray("--message=-PC 01;x\n--no-pass\n--user=me\n"));
        // The text travels on standard input, line break included, and not on the command line.
        EXPECT_EQ(QString::fromUtf8(dir.read(QStringLiteral("stdin"))),
                  QStringLiteral("こんにちは\nbye"));
    }
    // A tool that cannot be started has a result of its own, apart from a message that failed.
    LinuxMessageSender::Options missing;
    missing.smbclient = dir.file(QStringLiteral("none/smbclient"));
    EXPECT_EQ(
        LinuxMessageSender(missing).sendMessage(QStringLiteral("PC01"), {}, QStringLiteral("x")),
        MessageResult::Unavailable);
}

TEST(LinuxMessageSender, ConfigurationIsOneArgumentFromTheStore) {
    TempDir dir;
    const QString argsFile = dir.file(QStringLiteral("args"));
    // The quotes are needed because QSettings takes an unquoted semicolon in an INI file as the
    // start of a comment.
    dir.write(QStringLiteral("user.conf"), "[samba]\nConfig=\"-s /tmp/x; rm -rf ~/smb.conf\"\n");
    const QSettings store(dir.file(QStringLiteral("user.conf")), QSettings::IniFormat);
    auto options = LinuxMessageSender::optionsFromStore(store);
    EXPECT_EQ(options.configFile, QStringLiteral("-s /tmp/x; rm -rf ~/smb.conf"));
    // This script prints nothing and ends with cat's exit code 0, which counts as Sent.
    options.smbclient = dir.script(QStringLiteral("smbclient"),
                                   "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                                       argsFile.toUtf8() + "'\ncat > /dev/null\n");
    EXPECT_EQ(
        LinuxMessageSender(options).sendMessage(QStringLiteral("PC01"), {}, QStringLiteral("x")),
        MessageResult::Sent);
    // With an empty sender there is no --user argument at all, rather than one with an empty
    // value.
    EXPECT_EQ(dir.read(QStringLiteral("args")),
              QByteArray("--message=PC01\n--no-pass\n--configfile=-s /tmp/x; rm -rf ~/smb.conf\n"));
}
