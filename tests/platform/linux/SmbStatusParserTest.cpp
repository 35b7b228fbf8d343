#include "platform/linux/SmbStatusParser.h"
#include "platform/NetAddress.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

using namespace zw::platform;

namespace {

QByteArray recorded(const QString& name) {
    QFile f(QStringLiteral(ZW_TEST_DATA_DIR "/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

QByteArray recorded(const char* name) {
    return recorded(QLatin1String(name));
}

ServerSession session(const char* computer, const char* user, const char* dialect) {
    return {QLatin1String(computer), QLatin1String(user), QLatin1String(dialect),
            QStringLiteral("127.0.0.1")};
}

// The documents recorded from one Samba release, the same clients doing the same things:
// smbstatus_<what>_<release>.json (see tests/data/README).
struct Release {
    const char* name;
    std::int64_t oldestServerPid;   // the server process of the first client
    bool sessionsCarryCreationTime; // else only their tree connects tell their age
    friend void PrintTo(const Release& r, std::ostream* os) { *os << r.name; }
};

class RecordedRelease : public ::testing::TestWithParam<Release> {
protected:
    QByteArray document(const char* what) const {
        return recorded(QStringLiteral("smbstatus_%1_%2.json")
                            .arg(QLatin1String(what), QLatin1String(GetParam().name)));
    }
};

std::string releaseName(const ::testing::TestParamInfo<Release>& release) {
    std::string name = std::string("Samba") + release.param.name;
    std::replace(name.begin(), name.end(), '.', '_');
    return name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(SmbStatusParser, RecordedRelease,
                         ::testing::Values(Release{"4.17", 17532, false},
                                           Release{"4.22", 23532, true}),
                         releaseName);

TEST_P(RecordedRelease, NoSessionsIsAnEmptyAnswer) {
    const auto status = parseSmbStatusJson(document("none"));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->sessions.empty());
    EXPECT_TRUE(status->opens.empty());
}

TEST_P(RecordedRelease, SessionsComeOldestFirstWithTheirFields) {
    // The document lists sessions by id; the watch wants them in the order they connected.
    const auto status = parseSmbStatusJson(document("sessions"));
    ASSERT_TRUE(status);
    const std::vector<ServerSession> expected = {
        session("127.0.0.1", "daemon", "SMB3_11"),
        session("127.0.0.1", "bin", "SMB3_11"),
        // An SMB1 client over port 139 names itself; Samba keeps the name in lower case. The
        // address it came from is kept beside the name.
        session("winxp01", "daemon", "NT1"),
    };
    EXPECT_EQ(sessionRecords(*status), expected);
    ASSERT_EQ(status->sessions.size(), 3u);
    EXPECT_EQ(status->sessions[0].serverPid, GetParam().oldestServerPid);
    EXPECT_EQ(status->sessions[1].uid, 2);
    EXPECT_TRUE(openFileRecords(*status).empty());
}

TEST_P(RecordedRelease, OpenFilesCarryPathAndTheSessionUserOfTheirUid) {
    const auto status = parseSmbStatusJson(document("open_files"));
    ASSERT_TRUE(status);
    // One file opened by two clients is two lines; in the order they were opened.
    const std::vector<ServerOpenFile> expected = {
        {QStringLiteral("/srv/zelk/share/h.txt"), QStringLiteral("daemon")},
        {QStringLiteral("/srv/zelk/share/h.txt"), QStringLiteral("bin")},
        {QStringLiteral("/srv/zelk/share/report 2024.txt"), QStringLiteral("bin")},
    };
    EXPECT_EQ(openFileRecords(*status), expected);
}

TEST_P(RecordedRelease, AnEncryptedAndSignedSessionIsReadAsAnyOther) {
    // Signing required by the server, encryption asked for by the client.
    const auto status = parseSmbStatusJson(document("encrypted"));
    ASSERT_TRUE(status);
    EXPECT_EQ(sessionRecords(*status),
              (std::vector<ServerSession>{session("127.0.0.1", "bin", "SMB3_11")}));
    EXPECT_EQ(openFileRecords(*status),
              (std::vector<ServerOpenFile>{
                  {QStringLiteral("/srv/zelk/share/h.txt"), QStringLiteral("bin")}}));
}

TEST_P(RecordedRelease, AClientThatConnectsToTheShareAgainKeepsItsPlaceWhereSambaSaysWhen) {
    // The first client left the share and connected to it again after the other two: its
    // tree connect is now the newest.
    const auto status = parseSmbStatusJson(document("reconnected"));
    ASSERT_TRUE(status);
    const ServerSession first = session("127.0.0.1", "daemon", "SMB3_11");
    const ServerSession second = session("127.0.0.1", "bin", "SMB3_11");
    const ServerSession third = session("winxp01", "daemon", "NT1");
    const std::vector<ServerSession> expected = GetParam().sessionsCarryCreationTime
                                                    ? std::vector{first, second, third}
                                                    : std::vector{second, third, first};
    EXPECT_EQ(sessionRecords(*status), expected);
}

TEST_P(RecordedRelease, ASessionWithoutOneOfItsFieldsIsNoAnswerAndSaysWhichField) {
    // A later release that renamed one of them would otherwise hide every client.
    const QJsonObject whole = QJsonDocument::fromJson(document("sessions")).object();
    const QJsonObject sessions = whole.value(QLatin1String("sessions")).toObject();
    ASSERT_EQ(sessions.size(), 3);
    for (const char* field : {"remote_machine", "username", "server_id"}) {
        for (const QString& id : sessions.keys()) {
            SCOPED_TRACE(std::string(field) + " of " + id.toStdString());
            QJsonObject one = sessions.value(id).toObject();
            ASSERT_TRUE(one.contains(QLatin1String(field)));
            one.remove(QLatin1String(field));
            QJsonObject withoutField = sessions;
            withoutField.insert(id, one);
            QJsonObject doc = whole;
            doc.insert(QLatin1String("sessions"), withoutField);
            QString why;
            EXPECT_FALSE(parseSmbStatusJson(QJsonDocument(doc).toJson(), &why));
            EXPECT_TRUE(why.contains(QLatin1Char('"') + QLatin1String(field) + QLatin1Char('"')))
                << why.toStdString();
        }
    }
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
