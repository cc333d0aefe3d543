/*
 * Checks how a host address is read from text or raw bytes, printed, compared, classified and
 * shortened for logs. Tables of inputs are run through one set of checks, and the input text is
 * streamed into each failure message so that the failing row names itself. The parsing table calls
 * parse directly, because refusal is one of its expected results; the other tests go through a
 * helper that insists on a valid address. The tests share no state, so they can run in any order.
 */
#include "protocol/wire/HostAddress.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

namespace vantorel {
namespace {

// Throws on unparsable text, so a mistyped literal fails the test with that text in the message
// instead of dereferencing an empty optional.
HostAddress address(std::string_view text) {
    auto parsed = HostAddress::parse(text);
    if (!parsed) {
        throw std::invalid_argument("test address does not parse: " + std::string(text));
    }
    return *parsed;
}

TEST(HostAddress, Parses) {
    // The last two zone rows of z's mark the limit: 32 characters pass, 33 are refused. The
    // "fe80::1\0" row gives its length of 8 explicitly, so the zero byte becomes part of the text;
    // without the length the string would end before it and be the valid fe80::1.
    struct Case {
        std::string text;
        std::size_t byteCount; // 0: refused
        std::optional<std::string> zone;
        std::string description;
    } cases[] = {
        {"10.0.0.1", 4, std::nullopt, "10.0.0.1"},
        {"0.0.0.0", 4, std::nullopt, "0.0.0.0"},
        {"255.255.255.255", 4, std::nullopt, "255.255.255.255"},
        {" \t192.168.1.20 ", 4, std::nullopt, "192.168.1.20"},
        {"[fe80::1%en0]", 16, "en0", "fe80::1%en0"},
        {" fe80::1%en0 ", 16, "en0", "fe80::1%en0"},
        {"fe80::1%wlp2s0.5_a-b", 16, "wlp2s0.5_a-b", "fe80::1%wlp2s0.5_a-b"},
        {"::ffff:192.168.1.7", 16, std::nullopt, "::ffff:192.168.1.7"},
        {"2001:DB8::1", 16, std::nullopt, "2001:db8::1"},
        {"[::1]", 16, std::nullopt, "::1"},
        {"fe80::1%" + std::string(32, 'z'), 16, std::string(32, 'z'), "fe80::1%" + std::string(32, 'z')},
        // Refused:
        {"10.0.0", 0, {}, ""},
        {"10.0.0.1.5", 0, {}, ""},
        {"256.1.1.1", 0, {}, ""},
        {"1.2.3.04", 0, {}, ""},
        {"1.2.3.+4", 0, {}, ""},
        {"1..2.3", 0, {}, ""},
        {"1.2.3.4\n", 0, {}, ""},       // line breaks are not trimmed
        {"192.168.1.5%en0", 0, {}, ""}, // IPv4 never has a zone
        {"fe80::1%", 0, {}, ""},
        {"fe80::1%" + std::string(33, 'z'), 0, {}, ""},
        {"fe80::1%en 0", 0, {}, ""},
        {"fe80::1%%en0", 0, {}, ""},
        {std::string("fe80::1\0", 8), 0, {}, ""},
        {"fe80::g", 0, {}, ""},
        {"[10.0.0.1", 0, {}, ""},
        {"[]", 0, {}, ""},
        {"", 0, {}, ""},
        {"localhost", 0, {}, ""},
    };
    for (const Case& c : cases) {
        auto parsed = HostAddress::parse(c.text);
        // Refused rows stop here, so their zone and description columns are never read.
        if (c.byteCount == 0) {
            EXPECT_FALSE(parsed.has_value()) << c.text;
            continue;
        }
        // ASSERT ends the whole test at the first row that fails to parse, since the checks after
        // it dereference the result.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->bytes().size(), c.byteCount) << c.text;
        EXPECT_EQ(parsed->zone(), c.zone) << c.text;
        EXPECT_EQ(parsed->description(), c.description) << c.text;
        // Printing must lose nothing: "[fe80::1%en0]" prints without brackets, and that text
        // parses back to an equal address, zone included.
        EXPECT_EQ(HostAddress::parse(parsed->description()), parsed) << c.text;
    }
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(address("10.0.0.1").bytes(), (Bytes{10, 0, 0, 1}));
    // Brackets come off around any text, an IPv4 address too.
    EXPECT_EQ(address("[10.0.0.1]").bytes(), (Bytes{10, 0, 0, 1}));
}

// Lengths of 0, 3 and 5 bytes are refused; 4 bytes give an IPv4 address and 16 an IPv6 one.
TEST(HostAddress, MadeFromBytes) {
    EXPECT_FALSE(HostAddress::make(Bytes{1, 2, 3}).has_value());
    EXPECT_FALSE(HostAddress::make(Bytes(5, 0)).has_value());
    EXPECT_FALSE(HostAddress::make(Bytes{}).has_value());

    auto v4 = HostAddress::make(Bytes{192, 168, 0, 1}, "en0");
    ASSERT_TRUE(v4.has_value());
    EXPECT_FALSE(v4->zone().has_value());
    EXPECT_EQ(v4->description(), "192.168.0.1");

    Bytes loopback(16, 0);
    loopback[15] = 1;
    // An empty zone counts as no zone. Kept, it would print as a bare "%" at the end, which parse
    // refuses.
    auto emptyZone = HostAddress::make(loopback, "");
    ASSERT_TRUE(emptyZone.has_value());
    EXPECT_FALSE(emptyZone->zone().has_value());
    // Zones from the system's interfaces are kept as they are.
    EXPECT_EQ(HostAddress::make(loopback, "eth 0")->description(), "::1%eth 0");
}

// The same link-local address can exist on several interfaces, so the zone is part of an address's
// identity.
TEST(HostAddress, EqualityAndHashingIncludeTheZone) {
    HostAddress plain = address("fe80::1");
    HostAddress zoned = address("fe80::1%en0");
    EXPECT_NE(plain, zoned);
    EXPECT_NE(zoned, address("fe80::1%en1"));
    // Brackets, letter case and a written-out zero group are only spelling and vanish in parsing.
    EXPECT_EQ(zoned, address("[FE80:0::1%en0]"));
    EXPECT_EQ(std::hash<HostAddress>{}(zoned), std::hash<HostAddress>{}(address("fe80:0::1%en0")));
    // Four addresses go in, but fe80::1 is there twice, so three remain.
    std::unordered_set<HostAddress> set{plain, zoned, address("fe80::1"), address("10.0.0.1")};
    EXPECT_EQ(set.size(), 3u);
}

TEST(HostAddress, Predicates) {
    struct Case {
        std::string text;
        // Range edges are tested from both sides. Link-local IPv6 is fixed by its first ten bits,
        // so febf still belongs and fec0 does not; 172.16 to 172.31 is private while 172.15 and
        // 172.32 are not. 100.64 to 100.127 counts as local without being private IPv4.
        bool loopback, linkLocal, privateIPv4, local, privateNetwork;
    } cases[] = {
        {"127.0.0.1", true, false, false, true, false},
        {"127.255.1.2", true, false, false, true, false},
        {"::1", true, false, false, true, false},
        {"169.254.3.4", false, true, false, true, true},
        {"fe80::1", false, true, false, true, true},
        {"febf::1", false, true, false, true, true},
        {"fec0::1", false, false, false, false, false},
        {"fe80::1%en0", false, true, false, true, true},
        {"10.1.2.3", false, false, true, true, true},
        {"172.16.0.1", false, false, true, true, true},
        {"172.31.255.255", false, false, true, true, true},
        {"172.32.0.1", false, false, false, false, false},
        {"172.15.0.1", false, false, false, false, false},
        {"192.168.1.1", false, false, true, true, true},
        {"100.64.0.1", false, false, false, true, true},
        {"100.127.255.255", false, false, false, true, true},
        {"100.128.0.1", false, false, false, false, false},
        {"100.63.0.1", false, false, false, false, false},
        {"fd12::1", false, false, false, true, true},
        {"fc00::1", false, false, false, true, true},
        {"fd12::1%en0", false, false, false, true, false}, // only link-local may carry a zone
        {"::1%lo", true, false, false, true, false},
        {"203.0.113.5", false, false, false, false, false},
        {"2001:db8::1", false, false, false, false, false},
        {"::ffff:192.168.1.7", false, false, false, false, false}, // bytes as they are
        {"::ffff:127.0.0.1", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        HostAddress a = address(c.text);
        EXPECT_EQ(a.isLoopback(), c.loopback) << c.text;
        EXPECT_EQ(a.isLinkLocal(), c.linkLocal) << c.text;
        EXPECT_EQ(a.isPrivateIPv4(), c.privateIPv4) << c.text;
        EXPECT_EQ(a.isLocal(), c.local) << c.text;
        // This is narrower than isLocal: loopback is left out, and so is fd12::1%en0 because of
        // its zone.
        EXPECT_EQ(a.isPrivateNetwork(), c.privateNetwork) << c.text;
    }
}

TEST(HostAddress, Unmapped) {
    HostAddress mapped = address("::ffff:192.168.1.7");
    HostAddress plain = mapped.unmapped();
    EXPECT_EQ(plain, address("192.168.1.7"));
    EXPECT_TRUE(plain.isLocal());
    // The zone goes away with the mapping, as an IPv4 address cannot hold one.
    EXPECT_EQ(address("::ffff:192.168.1.7%en0").unmapped(), address("192.168.1.7"));
    // Anything not mapped comes back unchanged. The last two come close: one has fffe in place of
    // ffff, the other a first group that is not zero.
    for (const char* text : {"10.0.0.1", "::1", "fe80::1%en0", "::fffe:192.168.1.7", "1::ffff:192.168.1.7"}) {
        EXPECT_EQ(address(text).unmapped(), address(text)) << text;
    }
}

// Without full, a global IPv6 address is cut to its first eight bytes, written as four padded
// groups, and loses its zone: 2001:db8:1:2:... becomes 2001:0db8:0001:0002::/64. A mapped address
// is treated the same way, and its first eight bytes are zeros. IPv4, loopback, link-local and
// fd00 addresses print whole.
TEST(HostAddress, LogDescriptionHidesTheHostPartOfGlobalIPv6) {
    struct Case {
        std::string text;
        bool full;
        std::string expected;
    } cases[] = {
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", false, "2001:0db8:0001:0002::/64"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd%en0", false, "2001:0db8:0001:0002::/64"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", true, "2001:db8:1:2:aaaa:bbbb:cccc:dddd"},
        {"::ffff:203.0.113.5", false, "0000:0000:0000:0000::/64"},
        {"203.0.113.5", false, "203.0.113.5"},
        {"fe80::1%en0", false, "fe80::1%en0"},
        {"fd00::5", false, "fd00::5"},
        {"::1", false, "::1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(address(c.text).logDescription(c.full), c.expected) << c.text;
    }
}

} // namespace
} // namespace vantorel
