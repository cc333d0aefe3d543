/*
 * Fixes the stored JSON form of the two pairing records, TrustedDevice and PairedComputer, and how
 * they are identified and checked for usable keys. Records are turned into RecordJson and compared
 * as exact text, then read back through decode(); failure() turns a DecodingError into a kind and
 * a path that can be compared. Times are held as Unix seconds in memory but written relative to
 * RecordCoding::referenceDate. Reading accepts keys of any length; it is usableKeys() that later
 * turns wrong lengths away.
 */
#include "core/base/DecodingError.h"
#include "protocol/pairing/PairedComputer.h"
#include "protocol/pairing/RecordCoding.h"
#include "protocol/pairing/TrustedDevice.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <string>

namespace vantorel {
namespace {

Bytes counting(std::size_t length) {
    Bytes bytes(length);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{0});
    return bytes;
}

// 2023-11-14 22:13:20 UTC.
constexpr double november2023 = 1700000000.0;

// Sets just the fields that the JSON requires. The others keep their defaults, which the tests
// below rely on: enabled is true and the optional fields are absent.
TrustedDevice minimalDevice() {
    TrustedDevice device;
    device.name = "Anna";
    device.publicKey = counting(32);
    // Three bytes fill one Base64 group, AQID, without padding. That is too short for a usable
    // key, so a test that needs one replaces it.
    device.deviceKey = Bytes{1, 2, 3};
    device.pairedAt = november2023;
    return device;
}

template <typename T> T decode(const std::string& text) {
    return RecordJson::parse(text).get<T>();
}

// Returns nothing when the text decodes. Only DecodingError is caught, so another exception, such
// as one for malformed JSON, escapes and fails the test instead of passing for a decoding failure.
template <typename T>
std::optional<std::pair<DecodingError::Kind, std::string>> failure(const std::string& text) {
    try {
        decode<T>(text);
        return std::nullopt;
    } catch (const DecodingError& error) {
        // Pairing the two values lets one comparison check both what went wrong and where.
        return std::pair{error.kind(), error.codingPath()};
    }
}

TEST(TrustedDeviceJson, WritesFieldsInOrderAndLeavesOutAbsentOptionals) {
    // The time is 1700000000 - 978307200 = 721692800 seconds after the start of 2001. It is stored
    // as a floating-point number, hence the ".0" in the text.
    EXPECT_EQ(
        RecordJson(minimalDevice()).dump(),
        R"({"name":"Anna","publicKey":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","deviceKey":"AQID",)"
        R"("pairedAt":721692800.0,"enabled":true})");

    TrustedDevice full = minimalDevice();
    // 0.25 and 1.5 are exact in binary, so adding the reference date and subtracting it again
    // loses nothing and the values below can be compared for equality.
    full.lastSeenAt = RecordCoding::referenceDate + 0.25;
    full.enabled = false;
    full.platform = "iOS";
    full.appVersion = "1.2";
    // A time before the reference date is allowed and becomes a negative number.
    full.removedAt = RecordCoding::referenceDate - 1.5;
    RecordJson json = full;
    std::vector<std::string> keys;
    // Depends on RecordJson keeping the order of insertion; a type that sorted its keys would put
    // appVersion first.
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "publicKey", "deviceKey", "pairedAt", "lastSeenAt",
                                              "enabled", "platform", "appVersion", "removedAt"}));
    EXPECT_EQ(json["lastSeenAt"], 0.25);
    EXPECT_EQ(json["removedAt"], -1.5);
    EXPECT_EQ(json.get<TrustedDevice>(), full);
}

TEST(TrustedDeviceJson, Reads) {
    // No braces and no final comma: each row brings its own leading comma, and the loop adds the
    // braces.
    const std::string keys =
        R"("name":"Anna","publicKey":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=","deviceKey":"AQID")";
    // An absent or null enabled means true, and null in an optional field means absent. An empty
    // platform is a value of its own and stays distinct from an absent one. Unknown keys are
    // ignored.
    struct Case {
        std::string fields;
        std::function<void(TrustedDevice&)> expected; // applied to minimalDevice() at 2001-01-01
    } cases[] = {
        {R"(,"pairedAt":0)", [](TrustedDevice&) {}},
        {R"(,"pairedAt":0,"enabled":false)", [](TrustedDevice& d) { d.enabled = false; }},
        {R"(,"pairedAt":0,"enabled":null,"lastSeenAt":null,"platform":null,"appVersion":null,"removedAt":null)",
         [](TrustedDevice&) {}},
        {R"(,"pairedAt":0.5,"colour":"red","publicKeyX":1)", [](TrustedDevice& d) { d.pairedAt += 0.5; }},
        {R"(,"pairedAt":-31,"lastSeenAt":1e3,"platform":"","appVersion":"9","removedAt":2)",
         [](TrustedDevice& d) {
             d.pairedAt -= 31;
             d.lastSeenAt = RecordCoding::referenceDate + 1000;
             d.platform = "";
             d.appVersion = "9";
             d.removedAt = RecordCoding::referenceDate + 2;
         }},
    };
    for (const Case& c : cases) {
        TrustedDevice expected = minimalDevice();
        // Zero in the JSON stands for the reference date, so the rows state their changes relative
        // to that.
        expected.pairedAt = RecordCoding::referenceDate;
        c.expected(expected);
        EXPECT_EQ(decode<TrustedDevice>("{" + keys + c.fields + "}"), expected) << c.fields;
    }
    // Keys are read whatever their length.
    EXPECT_EQ(
        decode<TrustedDevice>(R"({"name":"","publicKey":"","deviceKey":"AA==","pairedAt":0})").deviceKey,
        Bytes{0});
}

// The first row lacks a name and also has a bad publicKey, yet name is reported, because fields
// are read in a fixed order. The kinds differ by cause: a required field is missing, is null, has
// the wrong JSON type, or has the right type with unusable content. Base64 is strict here, unlike
// in a pairing link: "AQI" lacks its padding, "AQ I=" holds a space and "AQ-_" uses the URL-safe
// alphabet.
TEST(TrustedDeviceJson, ReportsTheFirstFailingFieldInOrder) {
    using Kind = DecodingError::Kind;
    const std::string key = R"("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=")";
    struct Case {
        std::string text;
        Kind kind;
        // Empty when the document itself has the wrong type, as with the array in the last row.
        std::string path;
    } cases[] = {
        {R"({"publicKey":"@","deviceKey":"AQID","pairedAt":0})", Kind::keyNotFound, "name"},
        {R"({"name":null,"publicKey":)" + key + R"(,"deviceKey":"AQID","pairedAt":0})", Kind::valueNotFound,
         "name"},
        {R"({"name":1,"publicKey":)" + key + R"(,"deviceKey":"AQID","pairedAt":0})", Kind::typeMismatch,
         "name"},
        {R"({"name":"a","publicKey":"AQI","deviceKey":"AQID","pairedAt":0})", Kind::dataCorrupted,
         "publicKey"},
        {R"({"name":"a","publicKey":"AQ I=","deviceKey":"AQID","pairedAt":0})", Kind::dataCorrupted,
         "publicKey"},
        {R"({"name":"a","publicKey":)" + key + R"(,"deviceKey":"AQ-_","pairedAt":0})", Kind::dataCorrupted,
         "deviceKey"},
        {R"({"name":"a","publicKey":)" + key + R"(,"deviceKey":"AQID"})", Kind::keyNotFound, "pairedAt"},
        {R"({"name":"a","publicKey":)" + key + R"(,"deviceKey":"AQID","pairedAt":"0"})", Kind::typeMismatch,
         "pairedAt"},
        {R"({"name":"a","publicKey":)" + key + R"(,"deviceKey":"AQID","pairedAt":0,"enabled":1})",
         Kind::typeMismatch, "enabled"},
        {R"({"name":"a","publicKey":)" + key + R"(,"deviceKey":"AQID","pairedAt":0,"platform":true})",
         Kind::typeMismatch, "platform"},
        {R"({"name":"a","publicKey":)" + key + R"(,"deviceKey":"AQID","pairedAt":0,"removedAt":"x"})",
         Kind::typeMismatch, "removedAt"},
        {R"([])", Kind::typeMismatch, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure<TrustedDevice>(c.text), std::pair(c.kind, c.path)) << c.text;
    }
}

TEST(PairedComputerJson, RoundTripsAndReads) {
    PairedComputer computer;
    computer.name = "Office";
    computer.publicKey = Bytes(32, 0);
    computer.deviceKey = Bytes(32, 1);
    computer.hosts = {"192.168.1.20", "fe80::1%en0"};
    computer.port = 52801;
    computer.pairedAt = RecordCoding::referenceDate + 10;
    RecordJson json = computer;
    // The empty manualAddresses list is written as [], while the unset lastConnectedAt is left
    // out. The round trip below repeats the check with both filled in.
    EXPECT_EQ(json.dump(), R"({"name":"Office","publicKey":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",)"
                           R"("deviceKey":"AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE=",)"
                           R"("hosts":["192.168.1.20","fe80::1%en0"],"port":52801,"manualAddresses":[],)"
                           R"("pairedAt":10.0})");
    EXPECT_EQ(json.get<PairedComputer>(), computer);
    computer.lastConnectedAt = RecordCoding::referenceDate;
    computer.manualAddresses = {"10.0.0.5:80"};
    EXPECT_EQ(RecordJson(computer).get<PairedComputer>(), computer);

    // Both lists may be missing and then read as empty; a port, by contrast, is required.
    PairedComputer sparse =
        decode<PairedComputer>(R"({"name":"x","publicKey":"","deviceKey":"","port":1,"pairedAt":0})");
    EXPECT_TRUE(sparse.hosts.empty());
    EXPECT_TRUE(sparse.manualAddresses.empty());
    EXPECT_EQ(sparse.lastConnectedAt, std::nullopt);

    using Kind = DecodingError::Kind;
    // Leaves the object open, so that each case can append its own fields and the closing brace.
    const std::string head = R"({"name":"x","publicKey":"","deviceKey":"",)";
    EXPECT_EQ(failure<PairedComputer>(head + R"("pairedAt":0})"),
              std::pair(Kind::keyNotFound, std::string("port")));
    // 65536 is one more than 16 bits can hold. It is a number and thus of the right type, so the
    // content is at fault; the string "1" in the next case is a type error.
    EXPECT_EQ(failure<PairedComputer>(head + R"("port":65536,"pairedAt":0})"),
              std::pair(Kind::dataCorrupted, std::string("port")));
    EXPECT_EQ(failure<PairedComputer>(head + R"("port":"1","pairedAt":0})"),
              std::pair(Kind::typeMismatch, std::string("port")));
    // The path names the element inside the list, not just the field.
    EXPECT_EQ(failure<PairedComputer>(head + R"("hosts":[1],"port":1,"pairedAt":0})"),
              std::pair(Kind::typeMismatch, std::string("hosts[0]")));
}

// The id is the start of the SHA-256 of the public key, 8 bytes written as 16 hex digits. Equality
// looks at the other fields too, so two states of one device can be unequal and still share an id.
TEST(RecordIdentity, IdIsTheKeyFingerprintAndEqualityIsOverAllFields) {
    TrustedDevice device = minimalDevice();
    device.publicKey = Bytes(32, 0);
    EXPECT_EQ(device.id(), "66687aadf862bd77"); // SHA-256 of 32 zero bytes, first 8 bytes
    PairedComputer computer;
    computer.publicKey = counting(32);
    EXPECT_EQ(computer.id(), "630dcd2966c43366");

    TrustedDevice seen = device;
    seen.lastSeenAt = november2023;
    EXPECT_NE(seen, device);
    EXPECT_EQ(seen.id(), device.id());

    // Names compare as characters: composed and decomposed forms are equal.
    TrustedDevice decomposed = device;
    // An "e" followed by the combining accent U+0301; the line below writes the same letter as the
    // single character U+00E9.
    decomposed.name = "Rene\xCC\x81";
    device.name = "Ren\xC3\xA9";
    EXPECT_EQ(decomposed, device);
}

TEST(RecordIdentity, KeysOfAnotherLengthAreNotUsable) {
    TrustedDevice device = minimalDevice();
    // Both keys must have 32 bytes, and minimalDevice() has a device key of 3.
    device.deviceKey = Bytes(32, 9);
    auto keys = device.usableKeys();
    ASSERT_TRUE(keys.has_value());
    // The iterators come from two separate calls, which works as long as rawRepresentation()
    // refers to the same storage both times.
    EXPECT_EQ(Bytes(keys->publicKey.rawRepresentation().begin(), keys->publicKey.rawRepresentation().end()),
              device.publicKey);
    EXPECT_EQ(Bytes(keys->deviceKey.begin(), keys->deviceKey.end()), device.deviceKey);

    testing::LogCapture logs;
    // Each pair has exactly one wrong length, so either key alone is shown to be enough for a
    // refusal. Spelling out std::pair in the first element fixes the type for the braces after it.
    for (auto [publicLength, deviceLength] : {std::pair{31u, 32u}, {32u, 33u}, {32u, 0u}}) {
        device.publicKey = counting(publicLength);
        device.deviceKey = Bytes(deviceLength, 9);
        EXPECT_EQ(device.usableKeys().has_value(), false) << publicLength << " " << deviceLength;
    }
    PairedComputer computer;
    computer.publicKey = counting(32);
    computer.deviceKey = Bytes(16, 1);
    EXPECT_EQ(computer.usableKeys().has_value(), false);
    auto messages = logs.messages("receiver");
    // Three refusals in the loop and one for the computer make four messages. ASSERT keeps the
    // index 3 below within bounds.
    ASSERT_EQ(messages.size(), 4u);
    // The message gives the fingerprint and the two lengths, but not the bytes of either key.
    EXPECT_EQ(messages[3],
              "paired computer 630dcd2966c43366 has a public key of 32 bytes and a device key of 16 "
              "bytes; it has no usable key");
}

} // namespace
} // namespace vantorel
