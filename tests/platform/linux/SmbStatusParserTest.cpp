#include "platform/linux/SmbStatusParser.h"
#include "platform/NetAddress.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace zw::platform;

namespace {

QByteArray recorded(const char* name) {
    QFile f(QStringLiteral(ZW_TEST_DATA_DIR "/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

} // namespace

TEST(SmbStatusParser, NoSessionsIsAnEmptyAnswer) {
    const auto status = parseSmbStatusJson(recorded("smbstatus_none.json"));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->sessions.empty());
    EXPECT_TRUE(status->opens.empty());
}

TEST(SmbStatusParser, SessionsComeOldestFirstWithTheirFields) {
    // The document lists sessions by id; the watch wants them in the order they connected.
    const auto status = parseSmbStatusJson(recorded("smbstatus_sessions.json"));
    ASSERT_TRUE(status);
    const std::vector<ServerSession> expected = {
        {QStringLiteral("127.0.0.1"), QStringLiteral("daemon"), QStringLiteral("SMB3_11"),
         QStringLiteral("127.0.0.1")},
        {QStringLiteral("127.0.0.1"), QStringLiteral("bin"), QStringLiteral("SMB3_11"),
         QStringLiteral("127.0.0.1")},
        // An SMB1 client over port 139 names itself; Samba keeps the name in lower case. The
        // address it came from is kept beside the name.
        {QStringLiteral("winxp01"), QStringLiteral("daemon"), QStringLiteral("NT1"),
         QStringLiteral("127.0.0.1")},
    };
    EXPECT_EQ(sessionRecords(*status), expected);
    ASSERT_EQ(status->sessions.size(), 3u);
    EXPECT_EQ(status->sessions[0].serverPid, 17532);
    EXPECT_EQ(status->sessions[1].uid, 2);
    EXPECT_TRUE(openFileRecords(*status).empty());
}

TEST(SmbStatusParser, OpenFilesCarryPathAndTheSessionUserOfTheirUid) {
    const auto status = parseSmbStatusJson(recorded("smbstatus_open_files.json"));
    ASSERT_TRUE(status);
    // One file opened by two clients is two lines; in the order they were opened.
    const std::vector<ServerOpenFile> expected = {
        {QStringLiteral("/srv/zelk/share/h.txt"), QStringLiteral("daemon")},
        {QStringLiteral("/srv/zelk/share/h.txt"), QStringLiteral("bin")},
        {QStringLiteral("/srv/zelk/share/report 2024.txt"), QStringLiteral("bin")},
    };
    EXPECT_EQ(openFileRecords(*status), expected);
}

TEST(SmbStatusParser, HostileNamesAreKeptExactly) {
    const auto status = parseSmbStatusJson(recorded("smbstatus_bad_names.json"));
    ASSERT_TRUE(status);
    const auto sessions = sessionRecords(*status);
    ASSERT_EQ(sessions.size(), 5u);
    EXPECT_EQ(sessions[0].computer, QStringLiteral("pc;$(rm -rf ~)`reboot`|x&y"));
    EXPECT_EQ(sessions[1].user, QStringLiteral("bob\"; DROP"));
    EXPECT_EQ(sessions[2].computer, QStringLiteral("bell\u0007new\nline\ttab\u2028"));
    EXPECT_EQ(sessions[2].user, QStringLiteral("carol\r\nUSER : root"));
    EXPECT_EQ(sessions[3].computer, QString(1000, QLatin1Char('W')));
    EXPECT_EQ(sessions[4].computer, QStringLiteral("-rf"));

    const auto files = openFileRecords(*status);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, QStringLiteral("/srv/zelk/share/a;b`c`$(d)\n\"e\".txt"));
    EXPECT_EQ(files[0].user, sessions[2].user);
    // An open whose uid has no session shows the uid.
    EXPECT_EQ(files[1].user, QStringLiteral("31337"));
}

TEST(SmbStatusParser, AnythingElseIsRefused) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"truncated", recorded("smbstatus_truncated.json")},
        {"garbage", recorded("smbstatus_garbage.txt")},
        {"what a non-root run prints", recorded("smbstatus_nonroot.txt")},
        {"empty", QByteArray()},
        {"an array", QByteArray("[1,2,3]")},
        {"no sessions object", QByteArray(R"({"timestamp":"x","open_files":{}})")},
        {"sessions not an object", QByteArray(R"({"sessions":[]})")},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(parseSmbStatusJson(c.bytes)) << c.name;
}

TEST(SmbStatusParser, ARenamedSessionFieldIsNoAnswerAndSaysWhichField) {
    // Another release's names would hide every client (no user) or make every one nameless.
    const std::pair<const char*, const char*> cases[] = {
        {"smbstatus_renamed_machine.json", "\"remote_machine\""},
        {"smbstatus_renamed_username.json", "\"username\""},
    };
    for (const auto& [file, field] : cases) {
        SCOPED_TRACE(file);
        QString why;
        EXPECT_FALSE(parseSmbStatusJson(recorded(file), &why));
        EXPECT_TRUE(why.contains(QLatin1String(field))) << why.toStdString();
    }
    // A field present but empty is an answer: Samba's own way to say it has no name.
    QString why;
    const auto status = parseSmbStatusJson(R"({"sessions":{"1":{"remote_machine":"",
        "username":"daemon","hostname":"ipv4:10.0.0.7:139","server_id":{"pid":"7"}}}})",
                                           &why);
    ASSERT_TRUE(status) << why.toStdString();
    ASSERT_EQ(status->sessions.size(), 1u);
    EXPECT_EQ(sessionRecords(*status)[0], (ServerSession{QString(), QStringLiteral("daemon"),
                                                         QString(), QStringLiteral("10.0.0.7")}));
}

TEST(SmbStatusParser, OddValuesDoNotBreakTheRecord) {
    // Wrong types read as empty texts or unknown numbers; the session is still listed.
    const auto status = parseSmbStatusJson(R"({"sessions":{
        "7":{"remote_machine":12,"username":null,"session_dialect":["x"],"server_id":"nope","uid":"u"}},
        "open_files":{"/x":{"opens":{"1/1":{"uid":[]}}}}})");
    ASSERT_TRUE(status);
    ASSERT_EQ(status->sessions.size(), 1u);
    EXPECT_EQ(status->sessions[0].computer, QStringLiteral("12"));
    EXPECT_EQ(status->sessions[0].user, QString());
    EXPECT_EQ(status->sessions[0].serverPid, -1);
    const auto files = openFileRecords(*status);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, QStringLiteral("/"));
    EXPECT_EQ(files[0].user, QString());
}

TEST(NetAddress, AddressTextsAndSambaSocketTexts) {
    struct Case {
        const char* text;
        bool address;
    };
    const Case cases[] = {
        {"10.0.0.7", true},        {"::1", true},
        {"fe80::1", true},         {"[2001:db8::5]", true},
        {"::ffff:10.0.0.7", true}, {"10.7", false},
        {"010.0.0.7", false},      {"10.0.0.7:445", false},
        {"winxp01", false},        {"", false},
        {"fe80::1%eth0", false},   {"１０.0.0.7", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseNetAddress(QString::fromUtf8(c.text)).has_value(), c.address) << c.text;
    // An IPv4 client on a dual-stack socket is the same machine.
    EXPECT_EQ(parseNetAddress(QStringLiteral("::ffff:10.0.0.7")),
              parseNetAddress(QStringLiteral("10.0.0.7")));

    const std::pair<const char*, const char*> sockets[] = {
        {"ipv4:10.213.0.2:49152", "10.213.0.2"},
        {"ipv6:fe80::1:49152", "fe80::1"},
        {"ipv6:::1:445", "::1"},
        {"10.0.0.7", ""},
        {"ipv4:winxp01:139", ""},
        {"ipv4:", ""},
    };
    for (const auto& [text, address] : sockets)
        EXPECT_EQ(addressOfSambaSocket(QLatin1String(text)), QLatin1String(address)) << text;
}
