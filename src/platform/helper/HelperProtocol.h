#pragma once

#include "platform/NetAddress.h"
#include "platform/ServerService.h"

#include <QDBusArgument>
#include <QLatin1StringView>
#include <QList>
#include <QMetaType>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

// The system-bus interface between the program and its privileged helper: names, limits
// and the D-Bus forms of the records that cross it. Both sides include this one file.
namespace zw::platform::helper {

inline constexpr QLatin1StringView ServiceName{"org.zelkwatch.Helper1"};
inline constexpr QLatin1StringView ObjectPath{"/org/zelkwatch/Helper1"};
inline constexpr QLatin1StringView InterfaceName{"org.zelkwatch.Helper1"};

// polkit actions: reading the shares and other users' sockets; cutting and ending; and
// ending a process that is not the caller's own (another user's or the system's), which the
// group does not grant.
inline constexpr QLatin1StringView WatchAction{"org.zelkwatch.helper.watch"};
inline constexpr QLatin1StringView ActAction{"org.zelkwatch.helper.act"};
inline constexpr QLatin1StringView EndOthersAction{"org.zelkwatch.helper.end-others"};

// The system group whose members may watch and act without a password.
inline constexpr QLatin1StringView PrivilegedGroup{"zelkwatch"};

namespace Error {
inline constexpr QLatin1StringView NotAuthorized{"org.zelkwatch.Helper1.Error.NotAuthorized"};
inline constexpr QLatin1StringView InvalidArgument{"org.zelkwatch.Helper1.Error.InvalidArgument"};
inline constexpr QLatin1StringView NotConnected{"org.zelkwatch.Helper1.Error.NotConnected"};
inline constexpr QLatin1StringView NoSuchConnection{"org.zelkwatch.Helper1.Error.NoSuchConnection"};
inline constexpr QLatin1StringView Refused{"org.zelkwatch.Helper1.Error.Refused"};
inline constexpr QLatin1StringView Failed{"org.zelkwatch.Helper1.Error.Failed"};
// The client's server processes were signalled and did not end.
inline constexpr QLatin1StringView StillRunning{"org.zelkwatch.Helper1.Error.StillRunning"};
// The process does not hold the named connection (any more).
inline constexpr QLatin1StringView NotItsConnection{"org.zelkwatch.Helper1.Error.NotItsConnection"};
// The process is another user's or the system's, and ending it was not authorised.
inline constexpr QLatin1StringView AdminRequired{"org.zelkwatch.Helper1.Error.AdminRequired"};
// Not a refusal: too many calls are under way (for this caller or in all); ask again later.
inline constexpr QLatin1StringView Busy{"org.zelkwatch.Helper1.Error.Busy"};
// Not a refusal: the authority could not be asked or did not answer in time.
inline constexpr QLatin1StringView AuthorityUnavailable{
    "org.zelkwatch.Helper1.Error.AuthorityUnavailable"};
} // namespace Error

// The most socket inodes one question may name: more than the connection list holds.
inline constexpr std::size_t MaxInodes = 4096;
// The longest text argument (a computer, a user, a program path).
inline constexpr qsizetype MaxText = 4096;
// Calls under way at once (from arrival to answer, the authority's check included): in all,
// and for one user. More are answered at once with Error::Busy.
inline constexpr int MaxCalls = 64;
inline constexpr int MaxCallsPerUser = 4;
// Connection-event streams open at once (EventStream.h holds their form): in all, and for
// one user. More are answered Busy.
inline constexpr int MaxEventSubscribers = 16;
inline constexpr int MaxEventSubscribersPerUser = 4;

// The owner of one socket as the helper found it: pid 0 where nobody holds it.
struct OwnerRecord {
    std::uint32_t pid = 0;
    std::uint64_t startTime = 0;
    QString executable;
    bool operator==(const OwnerRecord&) const = default;
};

// An address as it crosses the bus: its 16 bytes (IPv4 mapped), as `ay`.
QByteArray addressBytes(const NetAddress& address);
// The address of 16 bytes; nullopt for any other length.
std::optional<NetAddress> addressFromBytes(const QByteArray& bytes);

// Registers the record types with QtDBus; call once before the first call or reply.
void registerTypes();

} // namespace zw::platform::helper

QDBusArgument& operator<<(QDBusArgument& arg, const zw::platform::ServerSession& s);
const QDBusArgument& operator>>(const QDBusArgument& arg, zw::platform::ServerSession& s);
QDBusArgument& operator<<(QDBusArgument& arg, const zw::platform::ServerOpenFile& f);
const QDBusArgument& operator>>(const QDBusArgument& arg, zw::platform::ServerOpenFile& f);
QDBusArgument& operator<<(QDBusArgument& arg, const zw::platform::helper::OwnerRecord& o);
const QDBusArgument& operator>>(const QDBusArgument& arg, zw::platform::helper::OwnerRecord& o);

Q_DECLARE_METATYPE(zw::platform::ServerSession)
Q_DECLARE_METATYPE(zw::platform::ServerOpenFile)
Q_DECLARE_METATYPE(zw::platform::helper::OwnerRecord)
