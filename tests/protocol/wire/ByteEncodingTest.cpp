#include "protocol/wire/ByteEncoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantorel {
namespace {

TEST(ByteEncoding, HexIsLowerCaseHighNibbleFirst) {
    EXPECT_EQ(hexString(Bytes{0x00, 0xAB, 0xFF, 0x0F, 0xF0}), "00abff0ff0");
    EXPECT_EQ(hexString(Bytes{}), "");
}

TEST(ByteEncoding, Base64URLRoundTrips) {
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(0xF8 + i * 7); // runs through the "-" and "_" digits
    }
    std::string text = base64URLEncoded(key);
    EXPECT_EQ(text.size(), 43u);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(base64URLDecoded(text), key);

    for (std::size_t length = 0; length <= 6; ++length) {
        Bytes bytes(length, 0xFB);
        EXPECT_EQ(base64URLDecoded(base64URLEncoded(bytes)), bytes) << length;
    }
    EXPECT_EQ(base64URLEncoded(Bytes{0xFB, 0xFF}), "-_8");
}

TEST(ByteEncoding, Base64URLDecodingRules) {
    struct Case {
        std::string text;
        std::optional<Bytes> bytes;
    } cases[] = {
        {"", Bytes{}},
        {"QQ", Bytes{'A'}},
        {"QQ==", Bytes{'A'}},
        {"QUI", Bytes{'A', 'B'}},
        {"QUI=", Bytes{'A', 'B'}},
        {"-_8", Bytes{0xFB, 0xFF}},
        {"Q", std::nullopt},     // one leftover character
        {"QUJDR", std::nullopt}, // 5 characters: 1 modulo 4
        {" QQ", std::nullopt},
        {"QQ\n", std::nullopt},
        {"+/8", std::nullopt}, // standard alphabet
        {"Q=Q", std::nullopt}, // padding inside
        {"QQ=\xC3\xA9", std::nullopt},
        // Unused bits of the last character must be zero: "QR" would also mean "A".
        {"QR", std::nullopt},
        {"QUJ", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64URLDecoded(c.text), c.bytes) << c.text;
    }
}

TEST(ByteEncoding, SanitizedDisplayName) {
    struct Case {
        std::string name;
        std::string expected;
    } cases[] = {
        {"Ann\xE2\x80\x8D"
         "a",
         "Anna"},                                // zero-width joiner
        {"\xE2\x80\x8FPhone", "Phone"},          // right-to-left mark
        {"My\xEE\x80\x80Phone", "MyPhone"},      // private use
        {"Cafe\xCC\x81", "Caf\xC3\xA9"},         // composed
        {"  Ann's  iPhone \n", "Ann's  iPhone"}, // ends trimmed, inner spaces kept
        {"a\tb\nc", "abc"},                      // controls dropped
        {"\xE2\x80\xA8x\xE2\x80\xA9", "x"},      // line and paragraph separators
        {"\xC2\xA0x\xE3\x80\x80", "x"},          // no-break and ideographic spaces trimmed
        {"\xEF\xBF\xBEok", "ok"},                // noncharacter
        {"\xE2\x80\x8B", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sanitizedDisplayName(c.name), c.expected) << c.name;
    }
}

} // namespace
} // namespace vantorel
