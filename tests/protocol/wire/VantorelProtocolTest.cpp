/*
 * Pins the protocol constants, the defaults of the configuration and client records, and the
 * functions that derive keys, codes, identifiers and printable names. Expected results are written
 * as literals instead of being computed by the code under test, so a change on one end that would
 * break agreement with the other shows up as a failure. Small byte builders supply inputs that are
 * easy to reproduce with another tool.
 */
#include "protocol/wire/VantorelProtocol.h"
#include "protocol/client/ClientInfo.h"
#include "protocol/ledger/ScanDecision.h"
#include "protocol/receiver/ReceiverConfiguration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel {
namespace {

// Reads two digits per byte, so "13b5" gives 13 and b5. An odd last digit is dropped. Testing i +
// 1 instead of subtracting from size() keeps an empty string from wrapping round to a huge limit.
Bytes fromHex(std::string_view hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

Bytes filled(std::size_t count, std::uint8_t byte) {
    // Parentheses matter: braces would ask for a list of the two values count and byte.
    return Bytes(count, byte);
}

Bytes counting(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The cast wraps after 255; the lengths used here, 32 and 100, stay below that.
        bytes[i] = static_cast<std::uint8_t>(i);
    }
    return bytes;
}

TEST(VantorelProtocol, ConstantsAreThoseBothEndsShare) {
    EXPECT_EQ(VantorelProtocol::protocolVersion, 1);
    EXPECT_EQ(VantorelProtocol::minProtocolVersion, 1);
    EXPECT_EQ(VantorelProtocol::serviceType, "_zozazodo._tcp");
    EXPECT_EQ(VantorelProtocol::defaultPort, 52801);
    // Built from the iterators, the string would also contain a terminating zero if the prologue
    // had one, and the comparison would fail. Noise mixes the prologue into the handshake on both
    // sides, so a single differing byte makes the handshake fail.
    EXPECT_EQ(std::string(VantorelProtocol::prologue.begin(), VantorelProtocol::prologue.end()),
              "zudurede/1");
    EXPECT_EQ(VantorelProtocol::maxNoiseMessageLength, 65535);
    EXPECT_EQ(VantorelProtocol::maxFrameLength, 2048);
    // The 16 bytes are the authentication tag that Noise adds to each encrypted payload, which
    // leaves 65519 for plaintext.
    EXPECT_EQ(VantorelProtocol::maxPlaintextLength, VantorelProtocol::maxNoiseMessageLength - 16);
    EXPECT_EQ(VantorelProtocol::pairingLifetime, 300.0);
    EXPECT_EQ(VantorelProtocol::heartbeatInterval, 10.0);
    // Three heartbeat intervals of 10 fit into this timeout with 5 to spare. Keep that margin in
    // mind when changing either value.
    EXPECT_EQ(VantorelProtocol::idleTimeout, 35.0);
    EXPECT_EQ(VantorelProtocol::handshakeTimeout, 8.0);
    EXPECT_EQ(VantorelProtocol::approvalTimeout, 60.0);
    EXPECT_EQ(VantorelProtocol::maxDeviceNameLength, 40);
    EXPECT_EQ(VantorelProtocol::maxComputerNameLength, 64);
    EXPECT_EQ(VantorelProtocol::maxListNameLength, 64);
    EXPECT_EQ(VantorelProtocol::maxQuantity, 99999);
    EXPECT_EQ(VantorelProtocol::listenerQueueLabel, "dev.uzuvazi.vidurido.listener");
    EXPECT_EQ(VantorelProtocol::receiverEventsQueueLabel, "dev.uzuvazi.vidurido.receiver-events");
    EXPECT_EQ(VantorelProtocol::connectionQueueLabel, "dev.uzuvazi.vidurido.connection");
}

TEST(VantorelProtocol, ServiceTypeIsAValidDnsSdType) {
    // Two labels, the second naming the transport; anything else is refused by Avahi.
    std::string_view type = VantorelProtocol::serviceType;
    auto dot = type.find('.');
    // Without a dot the checks below would compute with npos, so the test stops here.
    ASSERT_NE(dot, std::string_view::npos);
    EXPECT_EQ(type.front(), '_');
    // Subtracting 1 leaves out the underscore: the dot is at index 9, so the name has 8
    // characters.
    EXPECT_LE(dot - 1, 15u); // service names are at most 15 characters
    // The whole rest is compared, so a third label or a trailing dot would fail.
    EXPECT_EQ(type.substr(dot + 1), "_tcp");
}

TEST(VantorelProtocol, VersionCompatibility) {
    // Both directions must hold: the peer's version may not be below our minimum of 1, and its
    // minimum may not be above our version of 1. So 5/1 passes, 2/2 fails on the second condition
    // and 0/1 on the first.
    struct Case {
        std::int64_t peerVersion, peerMinVersion;
        bool compatible;
    } cases[] = {
        {1, 1, true}, {2, 1, true}, {5, 1, true}, {0, 0, false}, {2, 2, false}, {0, 1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VantorelProtocol::isCompatible(c.peerVersion, c.peerMinVersion), c.compatible)
            << c.peerVersion << "/" << c.peerMinVersion;
    }
}

TEST(VantorelProtocol, RecordDefaults) {
    // Only three values are passed in; the checks after them cover the defaults. The port, the
    // timeouts and the heartbeat repeat numbers pinned in the constants test, so changing one
    // means updating both places.
    ReceiverConfiguration configuration("Desk", "Desk service", "1.2");
    EXPECT_EQ(configuration.computerName, "Desk");
    EXPECT_EQ(configuration.serviceName, "Desk service");
    EXPECT_EQ(configuration.appVersion, "1.2");
    EXPECT_EQ(configuration.port, 52801);
    EXPECT_TRUE(configuration.advertise);
    EXPECT_TRUE(configuration.allowPeerToPeer);
    EXPECT_TRUE(configuration.acceptOnlyLocalPeers);
    EXPECT_EQ(configuration.handshakeTimeout, 8.0);
    EXPECT_EQ(configuration.idleTimeout, 35.0);
    EXPECT_EQ(configuration.approvalTimeout, 60.0);
    EXPECT_EQ(configuration.heartbeatInterval, 10.0);
    EXPECT_EQ(configuration.maxSessions, 16);
    EXPECT_EQ(configuration.maxPendingConnections, 8);
    EXPECT_EQ(configuration.maxPendingPerSource, 2);
    EXPECT_EQ(configuration.maxFailuresPerMinute, 5);
    EXPECT_EQ(configuration.maxCodeLength, 512);
    EXPECT_EQ(configuration.rateBurst, 20);
    EXPECT_EQ(configuration.rateRefillPerSecond, 5.0);
    EXPECT_EQ(configuration.approvalGrace, 5.0);
    EXPECT_EQ(configuration.throttleWindow, 60.0);
    EXPECT_FALSE(configuration.loopbackOnly);
    EXPECT_EQ(configuration.startTimeout, 10.0);

    // The platform is left out of the braces, so the default is what gets checked.
    ClientInfo client{"Phone", "3.0"};
    EXPECT_EQ(client.platform, "iOS");

    ScanDecision decision{AckResult::typed};
    EXPECT_FALSE(decision.reason.has_value());
    EXPECT_FALSE(decision.detail.has_value());
}

// Expected values computed with Python's hmac and hashlib modules.
TEST(VantorelProtocol, HmacTakesKeysOfAnyLength) {
    struct Case {
        Bytes key;
        std::string label;
        std::string mac;
    } cases[] = {
        {Bytes{'k'}, "", "8bb990c40a7d61cb97597a942125025be50ac8beb74436e3735b98893a7f6620"},
        {Bytes{}, "label", "1ef0d3b4eade9987e2a8ae934f410d385276a53612e577caf9dda9eef38b686e"},
        // Longer than the 64-byte block: the key is hashed first.
        {counting(100), "lcefxwvb bzngqv djw j4",
         "af8c32caec0fb1359b3f7bb4a3cdbe6b0ebc11b53fd27c50075451714bbe7d22"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hexString(hmacSHA256(c.key, c.label)), c.mac) << c.label;
    }
}

TEST(VantorelProtocol, DeviceKeyAndVerificationCode) {
    EXPECT_EQ(hexString(deviceKey(counting(32))),
              "92cec0a708ff44eb92328a80b99ef65f7d479bfc58b2c8ff163263dd42d2cdf1");

    // The code is the first four MAC bytes, read high byte first, modulo 1000000. It is kept as
    // text because it is padded to six digits: a remainder of 5615 has to read "005615".
    struct Case {
        Bytes handshakeHash;
        std::string code;
    } cases[] = {
        {counting(32), "201473"},
        {filled(32, 10), "073267"},
        {filled(32, 33), "005615"},
        // Its MAC starts 1e 84 80 00: 512000000 is a whole multiple of a million.
        {fromHex("000000000013b5b2"), "000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(verificationCode(c.handshakeHash), c.code);
    }
}

// The identifier is the first 8 bytes of the key's SHA-256 as 16 hex digits; e3b0c44298fc1c14 is
// how the hash of no bytes begins.
TEST(VantorelProtocol, KeyIdentifiers) {
    EXPECT_EQ(keyId(Bytes{}), "e3b0c44298fc1c14");
    EXPECT_EQ(keyId(counting(32)), "630dcd2966c43366");
    // Four digits allow only 65536 values, so different keys can share a short form and it cannot
    // serve as a unique key.
    EXPECT_EQ(shortId(counting(32)), "630d");
}

TEST(VantorelProtocol, SanitizedNameClampsCharactersNotBytes) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    // 160 bytes but 40 characters: a limit counted in bytes would cut this after ten emoji.
    std::string fortyEmoji;
    for (int i = 0; i < 40; ++i) {
        fortyEmoji += emoji;
    }
    const std::string eAcute = "e\xCC\x81"; // composes to one scalar, one character
    // The order is clean, cut, then trim again. "abcd efg" cut at 5 leaves "abcd " and then
    // "abcd". Composing comes before counting, so the accented e uses one of the three places. A
    // limit of zero or below gives an empty name.
    struct Case {
        std::string name;
        std::int64_t maxLength;
        std::string expected;
    } cases[] = {
        {"Anything", 0, ""},
        {"Anything", -3, ""},
        {"abcde", 5, "abcde"},
        {"abcdef", 5, "abcde"},
        {"abcd efg", 5, "abcd"},        // the space left last by the cut goes
        {"  ab\xE2\x80\x8B", 10, "ab"}, // cleaned first: trimmed, zero-width space dropped
        {fortyEmoji, 40, fortyEmoji},
        {fortyEmoji + "x", 40, fortyEmoji},
        {"ab" + eAcute + "cd", 3, "ab\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitizedName(c.name, c.maxLength), c.expected) << c.name << " / " << c.maxLength;
    }
}

// A DNS label holds at most 63 bytes, and whole characters are dropped from the end until the name
// fits. 59 letters and an emoji make exactly 63, so only the "b" goes; 56 letters and the flag
// make 64, so the flag goes entirely and is not split.
TEST(VantorelProtocol, ServiceNameFitsOneDnsLabel) {
    const std::string emoji = "\xF0\x9F\x98\x80";                // 4 bytes
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"; // 8 bytes, one character
    // With its accents this single character takes 81 bytes. It cannot fit and may not be split,
    // so the result is empty, which callers must expect even for a name that was not.
    std::string longCluster = "a";
    for (int i = 0; i < 40; ++i) {
        longCluster += "\xCC\x81"; // 80 bytes of combining accents on one letter
    }
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {"", ""},
        {std::string(63, 'a'), std::string(63, 'a')},
        {std::string(64, 'a'), std::string(63, 'a')},
        {std::string(61, 'a') + emoji, std::string(61, 'a')},
        {std::string(59, 'a') + emoji + "b", std::string(59, 'a') + emoji},
        {std::string(56, 'a') + flag, std::string(56, 'a')},
        {longCluster + "b", ""},
    };
    for (const Case& c : cases) {
        std::string truncated = truncatedServiceName(c.name);
        EXPECT_EQ(truncated, c.expected) << c.name;
        // Checks the limit on its own, so a wrong expected value in the table cannot hide a name
        // that is too long.
        EXPECT_LE(truncated.size(), 63u);
    }
}

} // namespace
} // namespace vantorel
