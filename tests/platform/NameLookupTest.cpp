/*
 * Checks how address text is read and written, and how names and addresses are looked up in both
 * directions. The lookup tests fill a FakeNameResolver with entries and pass it to NameLookup, so
 * the answers do not depend on a network. The fake also counts its lookups, which shows when an
 * input is answered without asking it. The other tests are tables that compare each input with its
 * expected bytes or text.
 */
#include "platform/NameLookup.h"
#include "platform/fake/FakeNameResolver.h"

#include <gtest/gtest.h>

using namespace zw::platform;

TEST(NameLookup, ClassicAddressForms) {
    struct Case {
        const char* text;
        std::optional<IPv4Bytes> bytes;
    };
    // The last part fills all the bytes left: in 10.1.258 it covers two, and 258 is 1 * 256 + 2,
    // giving 10.1.1.2. A leading 0x means hexadecimal and a leading 0 octal, so 010 is 8 while 09
    // is refused. Spaces, signs and full-width digits are refused too.
    const Case cases[] = {
        {"192.168.1.5", IPv4Bytes{192, 168, 1, 5}},
        {"10.1", IPv4Bytes{10, 0, 0, 1}},
        {"10.1.258", IPv4Bytes{10, 1, 1, 2}},
        {"0x7f.1", IPv4Bytes{127, 0, 0, 1}},
        {"010.0.0.1", IPv4Bytes{8, 0, 0, 1}},
        {"3232235777", IPv4Bytes{192, 168, 1, 1}},
        {"255.255.255.255", IPv4Bytes{255, 255, 255, 255}},
        {"256.1.1.1", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1..2", std::nullopt},
        {"09.1.1.1", std::nullopt},
        {"PC01", std::nullopt},
        {"", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"１.2.3.4", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseInetAddr(QString::fromUtf8(c.text)), c.bytes) << c.text;
    EXPECT_EQ(FormatDottedQuad({10, 0, 255, 1}), QStringLiteral("10.0.255.1"));
}

TEST(NameLookup, ForwardAndReverse) {
    FakeNameResolver r;
    r.addForward(QStringLiteral("pc01.lan"), {192, 168, 1, 21});
    r.addReverse({192, 168, 1, 21}, QStringLiteral("pc01.lan"));
    // An entry with an empty name differs from no entry: the first gives empty text, the second
    // the input back.
    r.addReverse({192, 168, 1, 22}, QString());
    const NameLookup l(r);
    EXPECT_EQ(l.ForwardLookup(QStringLiteral("pc01.lan")), QStringLiteral("192.168.1.21"));
    EXPECT_EQ(l.ForwardLookup(QStringLiteral("nowhere")), QString());
    EXPECT_EQ(l.ReverseLookup(QStringLiteral("192.168.1.21")), QStringLiteral("pc01.lan"));
    // No reverse entry, or no address at all: the input comes back unchanged.
    EXPECT_EQ(l.ReverseLookup(QStringLiteral("192.168.1.99")), QStringLiteral("192.168.1.99"));
    const int before = r.lookups();
    EXPECT_EQ(l.ReverseLookup(QStringLiteral("pc01.lan")), QStringLiteral("pc01.lan"));
    EXPECT_EQ(l.ReverseLookup(QStringLiteral("255.255.255.255")),
              QStringLiteral("255.255.255.255"));
    EXPECT_EQ(r.lookups(), before);
    // A host name that is empty is given as empty.
    EXPECT_EQ(l.ReverseLookup(QStringLiteral("192.168.1.22")), QString());
}

TEST(NameLookup, ReverseOfIPv6AddressesAsTheListShowsThem) {
    FakeNameResolver r;
    r.addReverse6(*parseNetAddress(QStringLiteral("2001:db8::35")), QStringLiteral("dns.lan"));
    r.addReverse({10, 0, 0, 7}, QStringLiteral("pc07.lan"));
    const NameLookup l(r);
    EXPECT_EQ(l.ReverseLookup(QStringLiteral("2001:db8::35")), QStringLiteral("dns.lan"));
    // An IPv4-mapped text is looked up as the IPv4 address it is.
    EXPECT_EQ(l.ReverseLookup(QStringLiteral("::ffff:10.0.0.7")), QStringLiteral("pc07.lan"));
    // No entry, or no address: unchanged.
    EXPECT_EQ(l.ReverseLookup(QStringLiteral("::1")), QStringLiteral("::1"));
    // An address with a zone suffix comes back whole, its "%eth0" included.
    EXPECT_EQ(l.ReverseLookup(QStringLiteral("fe80::1%eth0")), QStringLiteral("fe80::1%eth0"));
    EXPECT_EQ(l.ReverseLookup(QStringLiteral("a:b")), QStringLiteral("a:b"));
}

TEST(NetAddressText, CompressedIPv6AndDottedIPv4) {
    struct Case {
        const char* in;
        const char* text;
        bool unspecified;
    };
    // Zero groups are shortened and leading zeros dropped, and an IPv4-mapped address is written
    // as plain IPv4. The all-zero address counts as unspecified in both families.
    const Case cases[] = {
        {"::1", "::1", false},
        {"2001:0db8:0000:0000:0000:0000:0000:0035", "2001:db8::35", false},
        {"fe80::1", "fe80::1", false},
        {"::", "::", true},
        {"10.0.0.7", "10.0.0.7", false},
        {"::ffff:127.0.0.1", "127.0.0.1", false},
        {"0.0.0.0", "0.0.0.0", true},
    };
    for (const Case& c : cases) {
        const auto a = parseNetAddress(QString::fromLatin1(c.in));
        // Stops the test on a failed parse, because the lines below dereference the result.
        ASSERT_TRUE(a) << c.in;
        EXPECT_EQ(netAddressText(*a), QString::fromLatin1(c.text)) << c.in;
        EXPECT_EQ(isUnspecified(*a), c.unspecified) << c.in;
    }
}
