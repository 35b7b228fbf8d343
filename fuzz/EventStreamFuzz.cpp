// Packets of the helper's connection-event stream, as the program reads them.
#include "FuzzSupport.h"

#include "platform/helper/EventStream.h"

using namespace zw::platform;
namespace stream = zw::platform::helper::stream;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto batch = stream::decodePacket(reinterpret_cast<const char*>(data), size);
    if (!batch)
        return 0;
    // Whatever is taken is within the form's limits, and reads back the same once written.
    ZW_FUZZ_CHECK(size <= stream::MaxPacketSize);
    ZW_FUZZ_CHECK(batch->events.size() <= size / stream::EventFixedSize);
    for (const ConnectionEvent& e : batch->events) {
        ZW_FUZZ_CHECK(e.row.localPort <= 0xffff && e.row.remotePort <= 0xffff);
        ZW_FUZZ_CHECK(e.row.state < TcpStateNumbers);
        ZW_FUZZ_CHECK(e.kind <= ConnectionEventKind::Datagram);
    }
    ConnectionEventBatch again;
    for (const QByteArray& p : stream::encodePackets(*batch)) {
        const auto part = stream::decodePacket(p.constData(), std::size_t(p.size()));
        ZW_FUZZ_CHECK(part.has_value());
        again.dropped += part->dropped;
        again.events.insert(again.events.end(), part->events.begin(), part->events.end());
    }
    ZW_FUZZ_CHECK(again.dropped == batch->dropped);
    ZW_FUZZ_CHECK(again.events.size() == batch->events.size());
    return 0;
}
