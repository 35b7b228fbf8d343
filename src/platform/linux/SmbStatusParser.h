#pragma once

#include "platform/ServerService.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace zw::platform {

// What `smbstatus --json` says about one session.
struct SmbSession {
    QString id;
    QString computer;    // remote_machine
    QString user;        // username
    QString dialect;     // session_dialect
    QString peerAddress; // from hostname ("ipv4:10.0.0.7:49152"), without the port
    std::int64_t serverPid = -1;
    std::int64_t uid = -1;
};

// One open of a file (a file open twice is two opens).
struct SmbOpen {
    QString path; // service_path + "/" + filename
    std::int64_t serverPid = -1;
    std::int64_t uid = -1;
};

struct SmbStatus {
    std::vector<SmbSession> sessions; // oldest first
    std::vector<SmbOpen> opens;       // in the order they were opened
};

// Parses the JSON document of `smbstatus --json`. Returns nullopt when it is not such a
// document (not JSON, truncated, without a "sessions" object, or with a session that lacks
// one of remote_machine, username and server_id); why, when given, then receives
// the reason.
std::optional<SmbStatus> parseSmbStatusJson(const QByteArray& json, QString* why = nullptr);

// The records the program works with. An open's user is the name of the session user of its
// uid (the session of the same server process first); a uid without a session shows as its
// number.
std::vector<ServerSession> sessionRecords(const SmbStatus& status);
std::vector<ServerOpenFile> openFileRecords(const SmbStatus& status);

} // namespace zw::platform
