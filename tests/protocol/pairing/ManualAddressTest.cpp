/*
 * Checks how a hand-typed computer address is read, judged and turned into endpoints to connect
 * to. Tables of texts go through ManualAddress: verdict sorts a text into allowed, notLocal or
 * invalid, hostnameVerdict judges a name alone, hostAndPort separates the port from the host, and
 * endpoints works through a list and keeps the distinct allowed ones. The tests share nothing but
 * a constant default port, so they can run in any order.
 */
#include "protocol/pairing/ManualAddress.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace vantorel {
namespace {

using ManualAddress::Verdict;

} // namespace

// GoogleTest finds this printer by argument-dependent lookup, which does not look into unnamed
// namespaces; that is why the one above is closed first. Moved inside, it would no longer shape
// the failure messages.
void PrintTo(const Endpoint& endpoint, std::ostream* out) {
    *out << endpoint.host << " port " << endpoint.port;
}

namespace {

// Equal to the port written out in some texts below, so that a text with a port and one without
// can name the same endpoint.
constexpr std::uint16_t defaultPort = 52801;

TEST(ManualAddressTest, VerdictTable) {
    struct Case {
        std::string text;
        Verdict verdict;
    } cases[] = {
        {"192.168.1.20", Verdict::allowed},
        {"192.168.1.20:52801", Verdict::allowed},
        {"10.0.0.5:0", Verdict::invalid},
        {"10.0.0.5:65536", Verdict::invalid},
        {"10.0.0.5:", Verdict::invalid},
        {"172.16.0.1", Verdict::allowed},
        {"172.31.255.1", Verdict::allowed},
        {"172.32.0.1", Verdict::notLocal},
        {"100.64.0.1", Verdict::allowed},
        {"169.254.10.10", Verdict::allowed},
        {"127.0.0.1", Verdict::notLocal},
        {"8.8.8.8", Verdict::notLocal},
        {"fe80::1", Verdict::allowed},
        {"fe80::1%en0", Verdict::allowed},
        {"[fe80::1]:52801", Verdict::allowed},
        {"[fd12:3456::1]", Verdict::allowed},
        {"[2001:db8::1]", Verdict::notLocal},
        {"[192.168.1.20]", Verdict::invalid},
        {"[fe80::1]x", Verdict::invalid},
        {"::ffff:192.168.1.20", Verdict::allowed},
        {"mac-mini.local", Verdict::notLocal},
        {"mac-mini.local.", Verdict::notLocal},
        {"mac..local", Verdict::invalid},
        {"999.1.1.1", Verdict::invalid},
        {"1.2.3", Verdict::invalid},
        {"[mac-mini.local]", Verdict::invalid},
        {"", Verdict::invalid},
        {"   ", Verdict::invalid},
        {"my mac", Verdict::invalid},
        // Beyond the table.
        {" \t192.168.1.20:+80\n", Verdict::allowed},
        {"192.168.1.20:-0", Verdict::invalid},
        {"192.168.1.20:-1", Verdict::invalid},
        {"192.168.1.20:0080", Verdict::allowed},
        {":80", Verdict::invalid},
        {"[]", Verdict::invalid},
        {"[fe80::1", Verdict::invalid},
        {"[fe80::1]:", Verdict::invalid},
        {"[fe80::1%en0]:80", Verdict::allowed},
        {"fd00::1%en0", Verdict::notLocal}, // a zone only goes with link-local
        {"::ffff:8.8.8.8", Verdict::notLocal},
        {"::1", Verdict::notLocal},
        {"192.168.1.20:80:90", Verdict::invalid}, // two ":" make it all one host
        {"printer_2.lan", Verdict::notLocal},
        {"-.-", Verdict::notLocal},
        {"m\xC3\xBCller.local", Verdict::notLocal},
        {"a\xE2\x80\x8B.local", Verdict::invalid}, // a format character
        {"a\xFF.local", Verdict::invalid},
        {"a/b.local", Verdict::invalid},
        {"mac.123", Verdict::invalid},
        {"mac.\xD9\xA3", Verdict::invalid},  // an Arabic-Indic digit is a decimal digit too
        {"mac.\xC2\xB2", Verdict::notLocal}, // a superscript two is not
        {"1.2.3.4.5", Verdict::invalid},
        {".", Verdict::invalid},
        {"mac.local..", Verdict::invalid},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ManualAddress::verdict(c.text, defaultPort), c.verdict) << c.text;
    }
}

TEST(ManualAddressTest, HostNameLengths) {
    std::string label63(63, 'a');
    // 63 + 1 + 63 + 1 + 63 + 1 + 61 = 253, the longest name accepted.
    std::string name253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b'); // 253 bytes
    EXPECT_EQ(ManualAddress::hostnameVerdict(name253), Verdict::notLocal);
    // The final dot is not counted, though the text now has 254 bytes.
    EXPECT_EQ(ManualAddress::hostnameVerdict(name253 + "."), Verdict::notLocal);
    // The last label grows to 62 bytes, still within the limit of 63, so it is the total of 254
    // that makes this fail.
    EXPECT_EQ(ManualAddress::hostnameVerdict(name253 + "b"), Verdict::invalid);
    EXPECT_EQ(ManualAddress::hostnameVerdict(label63), Verdict::notLocal);
    EXPECT_EQ(ManualAddress::hostnameVerdict(label63 + "a"), Verdict::invalid);
    // Lengths are UTF-8 bytes: 32 two-byte letters make a 64-byte label.
    std::string umlauts;
    for (int i = 0; i < 32; ++i) {
        umlauts += "\xC3\xBC";
    }
    EXPECT_EQ(ManualAddress::hostnameVerdict(umlauts), Verdict::invalid);
    // Dropping two bytes removes one whole letter and leaves 62 bytes; dropping one would break
    // the UTF-8 and test something else.
    EXPECT_EQ(ManualAddress::hostnameVerdict(umlauts.substr(2)), Verdict::notLocal);
    EXPECT_EQ(ManualAddress::hostnameVerdict(""), Verdict::invalid);
}

// Locality plays no part in this step: host.example gets an endpoint here, although the table
// above gives names of that kind notLocal.
TEST(ManualAddressTest, HostAndPort) {
    struct Case {
        std::string text;
        std::uint16_t defaultPort;
        // Empty when no usable host and port come out. The host loses its brackets and outer
        // whitespace but keeps an IPv6 zone. The literal in the last row is split because a hex
        // escape swallows the hex digits after it, and b is one.
        std::optional<Endpoint> endpoint;
    } cases[] = {
        {"10.0.0.5", 52801, Endpoint{"10.0.0.5", 52801}},
        {" 10.0.0.5:+80 ", 52801, Endpoint{"10.0.0.5", 80}},
        {"[fe80::1%en0]:65535", 52801, Endpoint{"fe80::1%en0", 65535}},
        {"fe80::1%en0", 52801, Endpoint{"fe80::1%en0", 52801}},
        {"host.example", 1, Endpoint{"host.example", 1}},
        {"10.0.0.5", 0, std::nullopt}, // no port of its own, and the default is 0
        {"10.0.0.5:80", 0, Endpoint{"10.0.0.5", 80}},
        {"[fe80::1] :80", 52801, std::nullopt},
        {"a\xC2\xA0"
         "b",
         52801, std::nullopt}, // no-break space
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ManualAddress::hostAndPort(c.text, c.defaultPort), c.endpoint) << c.text;
    }
}

TEST(ManualAddressTest, EndpointsKeepAllowedTextsOnceInOrder) {
    EXPECT_EQ(ManualAddress::endpoints({"192.168.1.20:52801", "8.8.8.8", "192.168.1.20", "mac.local",
                                        "[fe80::1%en0]", "FE80:0::1%en0", "fe80::1%en0:52801" /* one host */,
                                        "192.168.1.20:80", "::ffff:192.168.1.20"},
                                       defaultPort),
              (std::vector<Endpoint>{{"192.168.1.20", 52801},
                                     {"fe80::1%en0", 52801},
                                     {"192.168.1.20", 80},
                                     {"::ffff:192.168.1.20", 52801}}));
    EXPECT_TRUE(ManualAddress::endpoints({}, defaultPort).empty());
    // Refused texts are skipped without an error, so a list that is not empty can still give no
    // endpoints.
    EXPECT_TRUE(ManualAddress::endpoints({"127.0.0.1", "", "x y"}, defaultPort).empty());
}

} // namespace
} // namespace vantorel
