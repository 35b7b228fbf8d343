/*
 * Turns batches of connection events into packets and back. Encoding writes a header with a count
 * of 0, appends events until the next would not fit, then fills in the real count and starts
 * another packet. Decoding reads the same fields in the same order through a cursor that checks
 * bounds, and gives up on the first mismatch. The write and read sequences must therefore change
 * together, along with the sizes and the version in the header.
 */
#include "EventStream.h"

#include <cstring>
#include <type_traits>

namespace zw::platform::helper::stream {

namespace {

class Writer {
public:
    explicit Writer(QByteArray& out) : out_(out) {}
    // Copies the value's own bytes, so the type of the argument sets the width on the wire; that
    // is why constants are cast to an exact type at the call.
    template <typename T> void put(T value) {
        static_assert(std::is_trivially_copyable_v<T>);
        out_.append(reinterpret_cast<const char*>(&value), qsizetype(sizeof value));
    }
    void put(const NetAddress& a) {
        out_.append(reinterpret_cast<const char*>(a.data()), qsizetype(a.size()));
    }
    void bytes(const QByteArray& b) { out_.append(b); }

private:
    QByteArray& out_;
};

class Reader {
public:
    Reader(const char* data, std::size_t size) : data_(data), size_(size) {}
    template <typename T> bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        // at_ never passes size_, so this subtraction cannot wrap, whereas at_ plus a large length
        // could.
        if (size_ - at_ < sizeof value)
            return false;
        std::memcpy(&value, data_ + at_, sizeof value);
        at_ += sizeof value;
        return true;
    }
    bool get(NetAddress& a) {
        if (size_ - at_ < a.size())
            return false;
        std::memcpy(a.data(), data_ + at_, a.size());
        at_ += a.size();
        return true;
    }
    bool text(std::size_t length, QString& out) {
        if (size_ - at_ < length)
            return false;
        out = QString::fromUtf8(data_ + at_, qsizetype(length));
        at_ += length;
        return true;
    }
    std::size_t left() const { return size_ - at_; }

private:
    const char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The fields add up to HeaderSize: 4 + 2 + 2 + 8 + 4 + 4 = 24. The count is written as a
// placeholder for setCount to replace.
QByteArray header(std::uint64_t dropped, std::uint32_t count) {
    QByteArray out;
    out.reserve(qsizetype(HeaderSize));
    Writer w(out);
    w.put(Magic);
    w.put(Version);
    w.put(std::uint16_t(HeaderSize));
    w.put(dropped);
    w.put(count);
    w.put(std::uint32_t(0));
    return out;
}

// Text that is too long is dropped whole instead of cut, which could split a UTF-8 character. With
// a limit of 64, 64 bytes pass and 65 give an empty array.
QByteArray limited(const QString& text, std::size_t most) {
    QByteArray b = text.toUtf8();
    return std::size_t(b.size()) <= most ? b : QByteArray();
}

// Expects texts already cut down by limited(), so that their lengths fit the 16-bit fields.
// Everything before the texts must come to EventFixedSize, which encodePackets uses to predict the
// size.
void appendEvent(QByteArray& out, const ConnectionEvent& e, const QByteArray& comm,
                 const QByteArray& path) {
    Writer w(out);
    w.put(std::uint8_t(e.kind));
    w.put(std::uint8_t(e.row.family));
    w.put(std::uint8_t(e.row.protocol));
    w.put(std::uint8_t(0));
    w.put(e.row.state);
    w.put(e.row.localAddr);
    w.put(e.row.remoteAddr);
    w.put(e.row.localPort);
    w.put(e.row.remotePort);
    w.put(e.row.cookie);
    w.put(e.row.uid);
    w.put(e.pid);
    w.put(e.netnsCookie);
    w.put(e.monotonicNs);
    w.put(e.lifetimeNs);
    w.put(std::uint16_t(comm.size()));
    w.put(std::uint16_t(path.size()));
    w.bytes(comm);
    w.bytes(path);
}

void setCount(QByteArray& packet, std::uint32_t count) {
    // The count follows magic (4), version (2), header size (2) and dropped (8), so it starts at
    // byte 16.
    std::memcpy(packet.data() + 16, &count, sizeof count);
}

std::optional<ConnectionEvent> readEvent(Reader& r) {
    ConnectionEvent e;
    std::uint8_t kind = 0, family = 0, protocol = 0, reserved = 0;
    std::uint16_t commLength = 0, pathLength = 0;
    if (!r.get(kind) || !r.get(family) || !r.get(protocol) || !r.get(reserved) ||
        !r.get(e.row.state) || !r.get(e.row.localAddr) || !r.get(e.row.remoteAddr) ||
        !r.get(e.row.localPort) || !r.get(e.row.remotePort) || !r.get(e.row.cookie) ||
        !r.get(e.row.uid) || !r.get(e.pid) || !r.get(e.netnsCookie) || !r.get(e.monotonicNs) ||
        !r.get(e.lifetimeNs) || !r.get(commLength) || !r.get(pathLength))
        return std::nullopt;
    // The raw numbers are checked before the casts below, so no enum gets a value outside its
    // range, and the text lengths are checked before any text is read.
    if (kind > std::uint8_t(ConnectionEventKind::Datagram) ||
        family > std::uint8_t(AddressFamily::IPv6) || protocol > std::uint8_t(Protocol::Udp) ||
        reserved != 0 || e.row.state >= TcpStateNumbers || e.row.localPort > 0xffff ||
        e.row.remotePort > 0xffff || commLength > MaxCommBytes || pathLength > MaxPathBytes)
        return std::nullopt;
    e.kind = ConnectionEventKind(kind);
    e.row.family = AddressFamily(family);
    e.row.protocol = Protocol(protocol);
    if (!r.text(commLength, e.comm) || !r.text(pathLength, e.programPath))
        return std::nullopt;
    return e;
}

} // namespace

std::vector<QByteArray> encodePackets(const ConnectionEventBatch& batch) {
    std::vector<QByteArray> packets;
    if (batch.events.empty() && batch.dropped == 0)
        return packets;
    QByteArray packet = header(batch.dropped, 0);
    std::uint32_t count = 0;
    for (const ConnectionEvent& e : batch.events) {
        const QByteArray comm = limited(e.comm, MaxCommBytes);
        const QByteArray path = limited(e.programPath, MaxPathBytes);
        // The largest event takes 92 + 64 + 4096 = 4252 bytes, so one always fits in a fresh
        // packet. Fifteen of these with the header make 63804 bytes; a sixteenth would make 68056,
        // over 65536, and opens a new packet.
        const std::size_t size = EventFixedSize + std::size_t(comm.size() + path.size());
        if (std::size_t(packet.size()) + size > MaxPacketSize) {
            setCount(packet, count);
            packets.push_back(std::move(packet));
            // Later packets carry 0 drops, so a receiver that adds up the packets counts the
            // batch's drops once.
            packet = header(0, 0);
            count = 0;
        }
        appendEvent(packet, e, comm, path);
        ++count;
    }
    setCount(packet, count);
    // Also reached with no events when drops were reported, which gives one packet with just a
    // header.
    packets.push_back(std::move(packet));
    return packets;
}

void addDropped(QByteArray& packet, std::uint64_t more) {
    std::uint64_t dropped = 0;
    // Copied out and back with memcpy, because the bytes in the array need not be aligned for a
    // 64-bit number.
    std::memcpy(&dropped, packet.constData() + DroppedOffset, sizeof dropped);
    dropped += more;
    std::memcpy(packet.data() + DroppedOffset, &dropped, sizeof dropped);
}

std::optional<ConnectionEventBatch> decodePacket(const char* data, std::size_t size) {
    if (data == nullptr || size > MaxPacketSize)
        return std::nullopt;
    Reader r(data, size);
    std::uint32_t magic = 0, count = 0, reserved = 0;
    std::uint16_t version = 0, headerSize = 0;
    ConnectionEventBatch batch;
    if (!r.get(magic) || !r.get(version) || !r.get(headerSize) || !r.get(batch.dropped) ||
        !r.get(count) || !r.get(reserved))
        return std::nullopt;
    if (magic != Magic || version != Version || headerSize != HeaderSize || reserved != 0 ||
        count > r.left() / EventFixedSize)
        return std::nullopt;
    // The check above bounds count by the bytes present, so a false count cannot cause a huge
    // reservation: with 200 bytes left, 200 / 92 allows at most 2 events.
    batch.events.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto e = readEvent(r);
        if (!e)
            return std::nullopt;
        batch.events.push_back(std::move(*e));
    }
    // Bytes left after the last event mean that count and content disagree, so the packet is
    // refused.
    if (r.left() != 0)
        return std::nullopt;
    return batch;
}

} // namespace zw::platform::helper::stream
