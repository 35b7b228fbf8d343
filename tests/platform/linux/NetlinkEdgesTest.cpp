// Netlink datagrams cut at the edges. Every frame is copied into a heap block of exactly
// its size, so a read of one byte past it is an AddressSanitizer report in the sanitizer
// build.
#include "platform/linux/InetDiagDump.h"
#include "platform/linux/NetlinkChannel.h"

#include <gtest/gtest.h>

#include <linux/netlink.h>

#include <cstring>
#include <memory>

using namespace zw::platform;

namespace {

// The length is written as given, whatever really follows, so a case can claim more or less than
// its frame holds. Sequence 7 is the one the acknowledgement lookups below ask for.
QByteArray header(std::uint32_t len, std::uint16_t type, std::uint32_t seq = 7) {
    nlmsghdr h{};
    h.nlmsg_len = len;
    h.nlmsg_type = type;
    h.nlmsg_seq = seq;
    return QByteArray(reinterpret_cast<const char*>(&h), sizeof h);
}

// The length counts the four header bytes: 7 fits "abc" exactly. No padding is added after the
// value.
QByteArray attribute(std::uint16_t len, std::uint16_t type, const QByteArray& value) {
    QByteArray a(reinterpret_cast<const char*>(&len), 2);
    a.append(reinterpret_cast<const char*>(&type), 2);
    return a + value;
}

// A block of exactly the frame's size, viewed without a copy.
struct ExactBlock {
    // An empty frame still allocates one byte, but size stays 0, so the functions under test are
    // told that nothing may be read.
    explicit ExactBlock(const QByteArray& frame)
        : size(std::size_t(frame.size())), bytes(new char[size ? size : 1]) {
        std::memcpy(bytes.get(), frame.constData(), size);
    }
    // The view borrows the block's memory, so it must not be used after the ExactBlock is gone.
    QByteArray view() const { return QByteArray::fromRawData(bytes.get(), qsizetype(size)); }
    // Has to stay declared before bytes: members are initialised in declaration order, and the
    // allocation uses size.
    std::size_t size;
    std::unique_ptr<char[]> bytes;
};

struct FrameCase {
    const char* what;
    QByteArray frame;
    std::size_t messages; // what splitNetlink keeps
};

} // namespace

TEST(NetlinkEdges, FramesAreReadOnlyWithinTheirBytes) {
    // Rounded up to netlink's alignment of four, 21 becomes 24, three bytes past the block. A last
    // message must therefore be accepted without its padding.
    const QByteArray unaligned = header(NLMSG_HDRLEN + 5, 100) + "abcde"; // 21 bytes
    const QByteArray one = header(NLMSG_HDRLEN + 4, 100) + "wxyz";
    const FrameCase cases[] = {
        {"final length unaligned and equal to what remains", one + unaligned, 2},
        {"a single unaligned message", unaligned, 1},
        {"shorter than a header", one + header(NLMSG_HDRLEN, 100).left(10), 1},
        {"length shorter than a header", header(8, 100) + QByteArray(8, 'x'), 0},
        {"length past the end", one + header(NLMSG_HDRLEN + 64, 100) + "abc", 1},
        {"length of four gigabytes", header(0xFFFFFFFFu, 100) + "abcd", 0},
        {"empty", QByteArray(), 0},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ExactBlock block(c.frame);
        const auto messages = splitNetlink(block.view());
        EXPECT_EQ(messages.size(), c.messages);
        std::vector<TcpTableRow> rows;
        parseInetDiagDump(block.bytes.get(), block.size, rows, 0);
        EXPECT_TRUE(rows.empty());
        // Type 100 is not NLMSG_ERROR, so although the sequence matches, no acknowledgement is
        // found and the result is negative.
        EXPECT_LT(netlinkAckError(block.bytes.get(), block.size, 7), 0);
    }
}

TEST(NetlinkEdges, AnUnalignedAcknowledgementAtTheEndIsRead) {
    nlmsgerr e{};
    // The kernel sends a negated errno; the lookup is expected to return it as positive EPERM.
    e.error = -EPERM;
    QByteArray body(reinterpret_cast<const char*>(&e), sizeof e);
    body.append('x'); // one byte more: the length is no multiple of four
    // The first message has sequence 9 and is 20 bytes long, already aligned, so the lookup has to
    // step over it to reach the acknowledgement for 7.
    const QByteArray frame = header(NLMSG_HDRLEN + 4, 100, 9) + "abc" + QByteArray(1, '\0') +
                             header(std::uint32_t(NLMSG_HDRLEN + body.size()), NLMSG_ERROR) + body;
    const ExactBlock block(frame);
    EXPECT_EQ(netlinkAckError(block.bytes.get(), block.size, 7), EPERM);
}

TEST(NetlinkEdges, AttributesAreReadOnlyWithinTheirPayload) {
    struct Case {
        const char* what;
        QByteArray payload;
        std::size_t attributes;
    };
    const QByteArray fixed(4, '\0'); // a fixed header of four bytes
    // Damage ends the walk but keeps what came before: in the case with two attributes, the second
    // claims 12 bytes where 8 remain, and the first still counts.
    const Case cases[] = {
        {"a whole attribute, value unaligned at the end", fixed + attribute(7, 1, "abc"), 1},
        {"attribute shorter than its header", fixed + attribute(2, 1, "abcd"), 0},
        {"attribute header cut", fixed + QByteArray("\x08\x00", 2), 0},
        {"attribute past the end", fixed + attribute(40, 1, "abcd"), 0},
        {"second attribute past the end",
         fixed + attribute(8, 1, "abcd") + attribute(12, 2, "abcd"), 1},
        {"fixed header longer than the payload", QByteArray(2, '\0'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ExactBlock block(c.payload);
        EXPECT_EQ(netlinkAttributes(block.view(), 4).size(), c.attributes);
    }
}
