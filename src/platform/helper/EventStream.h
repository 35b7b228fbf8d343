#pragma once

#include "platform/ConnectionEvents.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The byte form of connection events on the stream the helper hands a subscriber: one
// SOCK_SEQPACKET packet per part of a batch, each a header and its events. Both ends run on
// the same machine, so numbers are in host order. The reader takes nothing on trust: every
// length is checked against the packet and the limits below, and a packet that breaks any
// rule is refused whole.
//
//   header (24 bytes): magic u32, version u16, header size u16, dropped u64, count u32,
//                      reserved u32 (0)
//   event (92 bytes + texts): kind u8, family u8, protocol u8, reserved u8 (0), state u32,
//                      local address [16], remote address [16], local port u32,
//                      remote port u32, cookie u64, uid u32, pid u32, netns cookie u64,
//                      monotonic ns u64, lifetime ns u64, comm length u16, path length u16,
//                      then comm and path (UTF-8, no terminator)
namespace zw::platform::helper::stream {

inline constexpr std::uint32_t Magic = 0x5645575a; // "ZWEV" read as little-endian
inline constexpr std::uint16_t Version = 1;
inline constexpr std::size_t HeaderSize = 24;
inline constexpr std::size_t EventFixedSize = 92;
// A process's short name is at most 15 bytes; a path at most PATH_MAX.
inline constexpr std::size_t MaxCommBytes = 64;
inline constexpr std::size_t MaxPathBytes = 4096;
// The largest packet either side accepts: several events, however long their texts.
inline constexpr std::size_t MaxPacketSize = 64 * 1024;
// Offset of the dropped count in the header.
inline constexpr std::size_t DroppedOffset = 8;

// The batch as packets of at most MaxPacketSize; the dropped count goes in the first. An
// empty batch without drops gives no packet. Texts beyond the limits are left out.
std::vector<QByteArray> encodePackets(const ConnectionEventBatch& batch);

// Adds to the dropped count of an encoded packet (one whose header is whole).
void addDropped(QByteArray& packet, std::uint64_t more);

// The batch in one packet; nullopt when it breaks any rule of the form.
std::optional<ConnectionEventBatch> decodePacket(const char* data, std::size_t size);

} // namespace zw::platform::helper::stream
