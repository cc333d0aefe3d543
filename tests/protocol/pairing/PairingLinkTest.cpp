/*
 * Pins down the text of a pairing link in both directions, and the lifetime of the secret it
 * carries. PairingPayload::url writes the items, and PairingPayload::parse returns either a
 * payload or a PairingLinkError. The reader tests mostly start from a valid link built by link(),
 * change an item or two and look at the outcome; payloadOf() unwraps links that have to read. A
 * bad version, key, secret or port refuses the link, whereas bad hosts are dropped and a bad name
 * is cleaned up.
 */
#include "protocol/pairing/PairingLink.h"
#include "protocol/pairing/PairingSecret.h"
#include "protocol/pairing/StaticIdentity.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

namespace vantorel {
namespace {

const std::string keyItem = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";    // bytes 0 to 31
// 32 bytes are 256 bits, which fill 42 characters of 6 bits and leave 4 over. All ones give 42
// underscores, and the last character holds 1111 padded to 111100, which is 60 or "8".
const std::string secretItem = "__________________________________________8"; // 32 bytes 0xFF

// Bytes 0, 1, 2 and so on, wrapping to 0 after 255. A length of 32 gives the bytes that keyItem
// encodes.
Bytes counting(std::size_t length) {
    Bytes bytes(length);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

TEST(PairingLinkWriter, WritesTheSixItemsInOrder) {
    // Filled by position, so the order of the fields in PairingPayload matters here: key, secret,
    // hosts, port, name.
    PairingPayload payload{
        counting(32), Bytes(32, 0xFF), {"192.168.1.20", "fe80::1%en0"}, 52801, "Office Mac"};
    // Colons and percent signs inside a host are escaped, but the comma between two hosts stays
    // bare as the separator.
    EXPECT_EQ(payload.url(), "vantorel://pair?v=1&k=" + keyItem + "&s=" + secretItem +
                                 "&h=192.168.1.20,fe80%3A%3A1%25en0&p=52801&n=Office%20Mac");

    // Writing does not validate: empty fields keep their name and equals sign, and port 0 is
    // written although the reader refuses it.
    PairingPayload empty{Bytes{}, Bytes{}, {}, 0, ""};
    EXPECT_EQ(empty.url(), "vantorel://pair?v=1&k=&s=&h=&p=0&n=");

    EXPECT_EQ(PairingLink::percentEncoded("AZaz09-._~"), "AZaz09-._~");
    // Characters with a meaning in the link have to be escaped; a bare "&" in a name would end the
    // item and start another.
    EXPECT_EQ(PairingLink::percentEncoded("a,b&c=d+e/f?g#h"), "a%2Cb%26c%3Dd%2Be%2Ff%3Fg%23h");
    EXPECT_EQ(PairingLink::percentEncoded("Caf\xC3\xA9 \xF0\x9F\x93\xB1"), "Caf%C3%A9%20%F0%9F%93%B1");
    EXPECT_EQ(PairingLink::percentEncoded("bad \xFF"), ""); // not UTF-8: cannot be encoded
}

// The name holds a comma, spaces and a two-byte letter, and two hosts hold colons, so the round
// trip depends on escaping and decoding being exact inverses. The hosts are distinct, local and
// already in the spelling the reader produces; otherwise the payloads would differ.
TEST(PairingLinkReader, ReadsBackWhatItWrites) {
    StaticIdentity identity;
    // Lifetime in seconds first, then the time of creation.
    PairingSecret secret(300, 1700000000);
    PairingPayload payload{identity.publicKey(),
                           secret.secret(),
                           {"10.0.0.5", "fe80::1%en0", "fd12:3456::1", "192.168.1.20"},
                           52801,
                           "Büro-Mac, 2. Stock"};
    auto read = PairingPayload::parse(payload.url());
    // Stops the test here, since std::get below would throw if parse had returned an error.
    ASSERT_TRUE(std::holds_alternative<PairingPayload>(read));
    EXPECT_EQ(std::get<PairingPayload>(read), payload);
    EXPECT_EQ(std::get<PairingPayload>(read).computerId(), identity.computerId());
}

// A valid link, with items replaced, added (name=value) or removed (name alone).
std::string link(std::initializer_list<std::string> changes = {}, std::string head = "vantorel://pair?") {
    // Static, so the key is made once and the links built in one run share it.
    static const std::string validKey = base64URLEncoded(StaticIdentity().publicKey());
    // 43 characters without padding carry 32 bytes, the length a secret must have.
    std::vector<std::pair<std::string, std::string>> items{
        {"v", "1"},        {"k", validKey}, {"s", std::string(43, 'A')},
        {"h", "10.0.0.5"}, {"p", "52801"},  {"n", "Mac"}};
    for (const std::string& change : changes) {
        // Splits at the first equals sign, so a value may contain more of them. Without one,
        // substr takes the whole change as the name.
        std::size_t equals = change.find('=');
        std::string name = change.substr(0, equals);
        // The old item goes in both cases, and a new value is appended at the end. With p=80 the
        // order becomes v, k, s, h, n, p, so these links also show that the reader does not need
        // the writer's order.
        std::erase_if(items, [&](const auto& item) { return item.first == name; });
        if (equals != std::string::npos) {
            items.emplace_back(name, change.substr(equals + 1));
        }
    }
    std::string text = head;
    for (const auto& [name, value] : items) {
        // Text still equal to the head means that no item has been added yet, so the first one
        // gets no "&". A head that already carries an item must therefore end in "&" itself.
        text += (text == head ? "" : "&") + name + "=" + value;
    }
    return text;
}

TEST(PairingLinkReader, VerdictOfEachCheck) {
    const auto notPairingLink = PairingLinkError::notPairingLink();
    const auto invalid = PairingLinkError::invalid();
    // In the key row with substr(1), one character is cut and one added, so the length stays 43
    // and the row turns on the "+", which the URL-safe alphabet does not have.
    struct Case {
        std::string text;
        std::optional<PairingLinkError> error; // none: reads
    } cases[] = {
        {link(), std::nullopt},
        {link({}, "VANTOREL://PAIR?"), std::nullopt},
        {"  \n" + link() + "\r\n\t", std::nullopt},
        {link({}, "vantorel://pair/?"), std::nullopt},
        {link() + "#fragment", std::nullopt},
        {link({}, "https://pair?"), notPairingLink},
        {link({}, "vantorel://pairing?"), notPairingLink},
        {link({}, "vantorel:pair?"), notPairingLink},
        {link({}, "vantorel:///pair?"), notPairingLink},
        {link({}, "pair?"), notPairingLink},
        {"not a link", notPairingLink},
        {"", notPairingLink},
        {link({"n=Office Mac"}), notPairingLink}, // a space is no URL character
        {link({"n=%G0"}), notPairingLink},
        // Version.
        {"vantorel://pair?v=2", PairingLinkError::unsupportedVersion(2)},
        {link({"v=9223372036854775807"}), PairingLinkError::unsupportedVersion(9223372036854775807)},
        {link({"v=+1"}), std::nullopt},
        {link({"v=01"}), std::nullopt},
        {link() + "&v=2", std::nullopt}, // the first occurrence wins
        {link({"v"}, "vantorel://pair?v=2&") + "&v=1", PairingLinkError::unsupportedVersion(2)},
        {link({"v=0"}), invalid},
        {link({"v=-1"}), invalid},
        {link({"v=1.0"}), invalid},
        {link({"v= 1"}), notPairingLink},
        {link({"v=%201"}), invalid},
        {link({"v=one"}), invalid},
        {link({"v="}), invalid},
        {link({"v"}), invalid},
        {link({"v=9223372036854775808"}), invalid},
        // Key.
        {link({"k=" + base64URLEncoded(Bytes(31, 9))}), invalid},
        {link({"k=" + base64URLEncoded(Bytes(32, 0))}), invalid}, // agrees to zeros
        {link({"k=" + keyItem + "%3D"}), std::nullopt},           // padding is allowed
        {link({"k=" + keyItem.substr(1) + "+"}), invalid},
        {link({"k"}), invalid},
        // Secret.
        {link({"s=" + base64URLEncoded(Bytes(16, 1))}), invalid},
        {link({"s=" + base64URLEncoded(Bytes(33, 1))}), invalid},
        {link({"s=" + secretItem}), std::nullopt},
        {link({"s=%%%"}), notPairingLink},
        {link({"s"}), invalid},
        // Port.
        {link({"p=0"}), invalid},
        {link({"p=65536"}), invalid},
        {link({"p=-1"}), invalid},
        {link({"p=-0"}), invalid},
        {link({"p=0x50"}), invalid},
        {link({"p="}), invalid},
        {link({"p"}), invalid},
        {link({"p=+65535"}), std::nullopt},
        // Hosts and name never fail.
        {link({"h", "n"}), std::nullopt},
        {link({"h=%FF", "n=%FF%00"}), std::nullopt},
    };
    for (const Case& c : cases) {
        auto result = PairingPayload::parse(c.text);
        if (c.error) {
            // ASSERT guards the std::get below but also ends the test, leaving later rows
            // unchecked; the EXPECT in the other branch lets the loop go on.
            ASSERT_TRUE(std::holds_alternative<PairingLinkError>(result)) << c.text;
            EXPECT_EQ(std::get<PairingLinkError>(result), *c.error) << c.text;
        } else {
            EXPECT_TRUE(std::holds_alternative<PairingPayload>(result)) << c.text;
        }
    }
}

// Throws because the ASSERT macros work only in functions that return void. GoogleTest reports the
// exception as a failure of the calling test, with the link in its message.
PairingPayload payloadOf(const std::string& text) {
    auto result = PairingPayload::parse(text);
    if (!std::holds_alternative<PairingPayload>(result)) {
        throw std::invalid_argument("does not read: " + text);
    }
    return std::get<PairingPayload>(result);
}

// Ending the key in "g" instead of "8" changes its last byte from 0x1F to 0x18 and keeps 32 bytes.
// Leading zeros in the port do not make it octal: 0080 is 80.
TEST(PairingLinkReader, ReadsItems) {
    PairingPayload payload =
        payloadOf(link({"k=" + keyItem.substr(0, 42) + "g", "s=" + secretItem, "p=0080"}));
    EXPECT_EQ(payload.secret, Bytes(32, 0xFF));
    EXPECT_EQ(payload.port, 80);
    EXPECT_EQ(payload.computerKey.size(), 32u);
}

TEST(PairingLinkReader, KeepsDistinctLocalHostsUpToEight) {
    struct Case {
        std::string item;
        std::vector<std::string> hosts;
    } cases[] = {
        {"h=8.8.8.8,127.0.0.1,10.0.0.5,10.0.0.5", {"10.0.0.5"}},
        {"h", {}},
        {"h=", {}},
        {"h=,,10.0.0.1,,", {"10.0.0.1"}},
        {"h=100.64.0.1,169.254.1.1,172.16.0.1,172.32.0.1,192.168.0.1,100.128.0.1",
         {"100.64.0.1", "169.254.1.1", "172.16.0.1", "192.168.0.1"}},
        {"h=FE80:0::1%25en0,fe80::1%25en0,fe80::1,fd00::1%25en0,fc00::1,fe00::1,ff02::1,::1,::ffff:10.0.0.1",
         {"fe80::1%en0", "fe80::1", "fc00::1"}},
        {"h=%5Bfe80::2%5D,10.0.0.7%2C10.0.0.8,10.0.0.9%25en0,host.local",
         {"fe80::2", "10.0.0.7", "10.0.0.8"}},
        {"h=10.0.0.1,10.0.0.2,10.0.0.3,10.0.0.4,10.0.0.5,10.0.0.6,10.0.0.7,10.0.0.8,10.0.0.9,10.0.0.10",
         {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8"}},
        {"h=10.0.0.1,10.0.0.1,10.0.0.2,10.0.0.3,10.0.0.4,10.0.0.5,10.0.0.6,10.0.0.7,10.0.0.8,10.0.0.9",
         {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(payloadOf(link({c.item})).hosts, c.hosts) << c.item;
    }
}

// A plus sign stays a plus sign, control and zero-width characters vanish, and a letter followed
// by a combining accent becomes one character. Trimming must also follow the cut to 64: 63
// letters, a space and six more are cut to 63 letters and a space, and then the space goes. A byte
// that is not UTF-8 turns into U+FFFD.
TEST(PairingLinkReader, CleansAndClampsTheName) {
    struct Case {
        std::string item;
        std::string name;
    } cases[] = {
        {"n", ""},
        {"n=Office+Mac", "Office+Mac"},
        {"n=%20%20Office%07%E2%80%8B%20Mac%0A", "Office Mac"},
        {"n=Rene%CC%81", "Ren\xC3\xA9"},
        {"n=" + std::string(63, 'a') + "%20" + std::string(6, 'b'), std::string(63, 'a')},
        {"n=" + std::string(64, 'a') + "b", std::string(64, 'a')},
        {"n=%FF", "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(payloadOf(link({c.item})).computerName, c.name) << c.item;
    }
}

TEST(PairingSecretTest, IsFreshAndValidStrictlyBeforeItsExpiry) {
    PairingSecret secret(300, 1000);
    EXPECT_EQ(secret.secret().size(), 32u);
    // Both secrets get the same arguments, so their bytes must not be derived from those alone.
    EXPECT_NE(PairingSecret(300, 1000).secret(), secret.secret());
    EXPECT_EQ(secret.expiresAt(), 1300);
    // 1000 + 300 = 1300 is the first second at which the secret no longer counts.
    EXPECT_TRUE(secret.isValid(1299));
    EXPECT_FALSE(secret.isValid(1300));
    EXPECT_FALSE(secret.isValid(1301));
}

} // namespace
} // namespace vantorel
