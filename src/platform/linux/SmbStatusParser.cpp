/*
 * Turns the JSON text of smbstatus into sorted sessions and opens, and those into the records the
 * program works with. The parser first gathers the earliest tree connect of each session, since
 * that may have to serve as its age, then reads sessions and open files into keyed lists, sorts
 * them and strips the keys. The record functions rely on that result: openFileRecords() joins
 * opens to sessions by process and uid, and the oldest-first order decides which name wins where
 * several sessions fit.
 */
#include "SmbStatusParser.h"

#include "platform/NetAddress.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

namespace zw::platform {
namespace {

// Stands for a missing time or a non-numeric id. As the largest value it sorts such entries behind
// those that have one.
constexpr std::int64_t Never = std::numeric_limits<std::int64_t>::max();

// What each session must carry for the lists and the cut.
constexpr const char* SessionFields[] = {"remote_machine", "username", "server_id"};

// Samba writes ids as strings and uids as numbers; accept either for both.
std::int64_t asInt(const QJsonValue& v) {
    // Whatever is no whole number gives -1, be it 1.5, "abc" or a missing field, so -1 means
    // unknown to the callers.
    if (v.isDouble())
        return v.toInteger(-1);
    if (v.isString()) {
        bool ok = false;
        const qlonglong n = v.toString().toLongLong(&ok);
        return ok ? n : -1;
    }
    return -1;
}

QString asText(const QJsonValue& v) {
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toInteger());
    return {};
}

std::int64_t asTime(const QJsonValue& v) {
    // A value that is not a string reads as an empty one here, which is no valid date, so a
    // missing field ends as Never too.
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    return t.isValid() ? t.toMSecsSinceEpoch() : Never;
}

} // namespace

std::optional<SmbStatus> parseSmbStatusJson(const QByteArray& json, QString* why) {
    const auto fail = [why](const QString& reason) -> std::optional<SmbStatus> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return fail(QStringLiteral("not a JSON document"));
    const QJsonObject root = doc.object();
    const QJsonValue sessionsValue = root.value(QLatin1String("sessions"));
    // An empty "sessions" object passes and gives an empty list; only a missing one is an error.
    // Missing "tcons" or "open_files" read as empty objects further down and fail nothing.
    if (!sessionsValue.isObject())
        return fail(QStringLiteral("no \"sessions\" object"));

    // A session's age: its creation time where Samba writes one (4.22 does), else its first
    // tree connect (4.17's sessions carry no time of their own, so there a client that left
    // the share and connected to it again moves behind the sessions that came after it).
    QHash<QString, std::int64_t> firstConnect;
    const QJsonObject tcons = root.value(QLatin1String("tcons")).toObject();
    for (auto it = tcons.begin(); it != tcons.end(); ++it) {
        const QJsonObject t = it.value().toObject();
        const QString sid = asText(t.value(QLatin1String("session_id")));
        const std::int64_t at = asTime(t.value(QLatin1String("connected_at")));
        auto found = firstConnect.find(sid);
        // Keeps the minimum: connects at 09:00 and 08:30 leave 08:30. An unreadable time is Never,
        // so any readable one replaces it.
        if (found == firstConnect.end())
            firstConnect.insert(sid, at);
        else if (at < *found)
            *found = at;
    }

    struct Keyed {
        std::tuple<std::int64_t, std::int64_t, std::int64_t, QString> key;
        SmbSession s;
    };
    std::vector<Keyed> sessions;
    const QJsonObject sessionsObj = sessionsValue.toObject();
    for (auto it = sessionsObj.begin(); it != sessionsObj.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        // A field renamed by another Samba release would make every session look nameless
        // or userless: say so rather than show a list that hides who is connected.
        for (const char* field : SessionFields)
            if (!o.contains(QLatin1String(field)))
                return fail(QStringLiteral("session %1 has no \"%2\" field")
                                .arg(it.key().left(40), QLatin1String(field)));
        SmbSession s;
        s.id = asText(o.value(QLatin1String("session_id")));
        // The object's key stands in for a missing id, so that the lookup in firstConnect and the
        // sort key below still have one to work with.
        if (s.id.isEmpty())
            s.id = it.key();
        s.computer = asText(o.value(QLatin1String("remote_machine")));
        s.user = asText(o.value(QLatin1String("username")));
        s.dialect = asText(o.value(QLatin1String("session_dialect")));
        s.peerAddress = addressOfSambaSocket(asText(o.value(QLatin1String("hostname"))));
        s.serverPid =
            asInt(o.value(QLatin1String("server_id")).toObject().value(QLatin1String("pid")));
        s.uid = asInt(o.value(QLatin1String("uid")));
        const std::int64_t created = asTime(o.value(QLatin1String("creation_time")));
        // A session with neither a creation time nor a dated tree connect gets Never and sorts
        // last.
        const std::int64_t age = created != Never ? created : firstConnect.value(s.id, Never);
        bool numeric = false;
        const qlonglong idNumber = s.id.toLongLong(&numeric);
        // Equal ages are ordered by server pid, then by id as a number, so that "9" comes before
        // "10", which text order would reverse. The key is built first and copies the id; only
        // then is the session moved, and swapping the two members of Keyed would leave the key
        // with an emptied id.
        sessions.push_back({{age, s.serverPid, numeric ? idNumber : Never, s.id}, std::move(s)});
    }
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });

    struct KeyedOpen {
        std::tuple<std::int64_t, QString, QString> key;
        SmbOpen o;
    };
    std::vector<KeyedOpen> opens;
    const QJsonObject files = root.value(QLatin1String("open_files")).toObject();
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QJsonObject f = it.value().toObject();
        const QString path = asText(f.value(QLatin1String("service_path"))) + QLatin1Char('/') +
                             asText(f.value(QLatin1String("filename")));
        const QJsonObject fileOpens = f.value(QLatin1String("opens")).toObject();
        for (auto o = fileOpens.begin(); o != fileOpens.end(); ++o) {
            const QJsonObject open = o.value().toObject();
            SmbOpen rec;
            rec.path = path;
            rec.serverPid = asInt(
                open.value(QLatin1String("server_id")).toObject().value(QLatin1String("pid")));
            rec.uid = asInt(open.value(QLatin1String("uid")));
            // Path and the open's own key break ties between equal times, so the same document
            // always gives the same order.
            opens.push_back({{asTime(open.value(QLatin1String("opened_at"))), path, o.key()}, rec});
        }
    }
    std::stable_sort(opens.begin(), opens.end(),
                     [](const KeyedOpen& a, const KeyedOpen& b) { return a.key < b.key; });

    SmbStatus out;
    out.sessions.reserve(sessions.size());
    for (auto& k : sessions)
        out.sessions.push_back(std::move(k.s));
    out.opens.reserve(opens.size());
    for (auto& k : opens)
        out.opens.push_back(std::move(k.o));
    return out;
}

std::vector<ServerSession> sessionRecords(const SmbStatus& status) {
    std::vector<ServerSession> out;
    out.reserve(status.sessions.size());
    for (const SmbSession& s : status.sessions)
        out.push_back({s.computer, s.user, s.dialect, s.peerAddress});
    return out;
}

std::vector<ServerOpenFile> openFileRecords(const SmbStatus& status) {
    // emplace() keeps the entry already there, so the oldest session wins where several share a
    // key. If uid 1000 has sessions in processes 501 and 502, an open by 502 takes the name from
    // 502's session, while an open by 777 falls back to the older of the two.
    std::map<std::pair<std::int64_t, std::int64_t>, QString> byProcessAndUid;
    std::map<std::int64_t, QString> byUid;
    for (const SmbSession& s : status.sessions) {
        byProcessAndUid.emplace(std::pair{s.serverPid, s.uid}, s.user);
        byUid.emplace(s.uid, s.user);
    }
    std::vector<ServerOpenFile> out;
    out.reserve(status.opens.size());
    for (const SmbOpen& o : status.opens) {
        QString user;
        if (auto it = byProcessAndUid.find({o.serverPid, o.uid}); it != byProcessAndUid.end())
            user = it->second;
        else if (auto u = byUid.find(o.uid); u != byUid.end())
            user = u->second;
        else if (o.uid >= 0)
            user = QString::number(o.uid);
        // A negative uid that matched no session leaves the user empty.
        out.push_back({o.path, user});
    }
    return out;
}

} // namespace zw::platform
