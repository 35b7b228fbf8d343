/*
 * Gives the records that cross the bus their D-Bus form, converts addresses to and from raw bytes,
 * and registers the types with QtDBus. D-Bus structures carry no field names, so each writer and
 * its reader must stream the same fields in the same order; a change to one needs the same change
 * to the other.
 */
#include "HelperProtocol.h"

#include <QDBusMetaType>

#include <cstring>

QDBusArgument& operator<<(QDBusArgument& arg, const zw::platform::ServerSession& s) {
    arg.beginStructure();
    arg << s.computer << s.user << s.clientType << s.peerAddress;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, zw::platform::ServerSession& s) {
    arg.beginStructure();
    arg >> s.computer >> s.user >> s.clientType >> s.peerAddress;
    arg.endStructure();
    // Qt's streaming signature: the argument given is the one returned.
    // NOLINTNEXTLINE(bugprone-return-const-ref-from-parameter)
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const zw::platform::ServerOpenFile& f) {
    arg.beginStructure();
    arg << f.path << f.user;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, zw::platform::ServerOpenFile& f) {
    arg.beginStructure();
    arg >> f.path >> f.user;
    arg.endStructure();
    // Qt's streaming signature: the argument given is the one returned.
    // NOLINTNEXTLINE(bugprone-return-const-ref-from-parameter)
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const zw::platform::helper::OwnerRecord& o) {
    arg.beginStructure();
    // Crosses as (uts). The cast is needed because std::uint64_t may be unsigned long, for which
    // QDBusArgument has no operator.
    arg << o.pid << qulonglong(o.startTime) << o.executable;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, zw::platform::helper::OwnerRecord& o) {
    // Read into Qt's own integer types first, as the stream operators take references to exactly
    // these.
    uint pid = 0;
    qulonglong start = 0;
    arg.beginStructure();
    arg >> pid >> start >> o.executable;
    arg.endStructure();
    o.pid = pid;
    o.startTime = start;
    // Qt's streaming signature: the argument given is the one returned.
    // NOLINTNEXTLINE(bugprone-return-const-ref-from-parameter)
    return arg;
}

namespace zw::platform::helper {

QByteArray addressBytes(const NetAddress& address) {
    // Copies the bytes, so the result may outlive the address.
    return QByteArray(reinterpret_cast<const char*>(address.data()), qsizetype(address.size()));
}

std::optional<NetAddress> addressFromBytes(const QByteArray& bytes) {
    NetAddress a{};
    // Checked before the copy, so that memcpy never reads past a short array: 4 bytes of plain
    // IPv4 give nullopt, not a partly filled address.
    if (std::size_t(bytes.size()) != a.size())
        return std::nullopt;
    std::memcpy(a.data(), bytes.constData(), a.size());
    return a;
}

void registerTypes() {
    // QtDBus cannot marshal a custom type it was not told of, and a list counts as a type of its
    // own, hence the pairs.
    qDBusRegisterMetaType<ServerSession>();
    qDBusRegisterMetaType<QList<ServerSession>>();
    qDBusRegisterMetaType<ServerOpenFile>();
    qDBusRegisterMetaType<QList<ServerOpenFile>>();
    qDBusRegisterMetaType<OwnerRecord>();
    qDBusRegisterMetaType<QList<OwnerRecord>>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
}

} // namespace zw::platform::helper
