/*
 * Fixes the JSON form of the types that messages are built from: enumeration names, uuids, the
 * handshake payloads, ComputerState and ScanItem. The payload tests compare encoded values with
 * exact text and decode them again, then pass damaged texts to failure<T>(), which gives the error
 * kind, or nothing when the text reads. Many of those texts join a fixed, valid beginning to a
 * varying end, so that a failure can be traced to the field under test. Absent keys, null, wrong
 * JSON types and bad content of the right type are kept apart throughout.
 */
#include "protocol/wire/WireTypes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vantorel {
namespace {

// The kind of failure that reading the text gives, or nothing when it reads.
template <typename T> std::optional<WireCodingError::Kind> failure(const std::string& text) {
    try {
        WireCoding::decode<T>(text);
        return std::nullopt;
    } catch (const WireCodingError& error) {
        return error.kind();
    }
}

constexpr auto keyNotFound = WireCodingError::Kind::keyNotFound;
constexpr auto valueNotFound = WireCodingError::Kind::valueNotFound;
constexpr auto typeMismatch = WireCodingError::Kind::typeMismatch;
constexpr auto dataCorrupted = WireCodingError::Kind::dataCorrupted;

const std::string uuidText = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// Checks each pair in both directions. Callers must name E themselves, because the compiler cannot
// deduce it from nested braces.
template <typename E>
void expectRawValuesRoundTrip(std::initializer_list<std::pair<E, std::string_view>> cases) {
    for (auto [value, text] : cases) {
        EXPECT_EQ(rawValue(value), text);
        EXPECT_EQ(fromRawValue<E>(text), value) << text;
    }
}

TEST(WireTypes, EnumerationStrings) {
    expectRawValuesRoundTrip<ConnectMode>({{ConnectMode::pair, "pair"}, {ConnectMode::resume, "resume"}});
    expectRawValuesRoundTrip<OutputMode>(
        {{OutputMode::type, "type"}, {OutputMode::paste, "paste"}, {OutputMode::off, "off"}});
    expectRawValuesRoundTrip<AckResult>({{AckResult::typed, "typed"},
                                         {AckResult::logged, "logged"},
                                         {AckResult::duplicate, "duplicate"},
                                         {AckResult::rejected, "rejected"}});
    expectRawValuesRoundTrip<AckReason>({{AckReason::paused, "paused"},
                                         {AckReason::outputOff, "outputOff"},
                                         {AckReason::noAccessibility, "noAccessibility"},
                                         {AckReason::secureInput, "secureInput"},
                                         {AckReason::blockedApp, "blockedApp"},
                                         {AckReason::tooLong, "tooLong"},
                                         {AckReason::empty, "empty"},
                                         {AckReason::invalidCharacters, "invalidCharacters"},
                                         {AckReason::deviceDisabled, "deviceDisabled"},
                                         {AckReason::cancelled, "cancelled"},
                                         {AckReason::receiverError, "receiverError"}});
    expectRawValuesRoundTrip<ByeReason>({{ByeReason::declined, "declined"},
                                         {ByeReason::removed, "removed"},
                                         {ByeReason::shutdown, "shutdown"},
                                         {ByeReason::timeout, "timeout"},
                                         {ByeReason::unsupportedVersion, "unsupportedVersion"},
                                         {ByeReason::replaced, "replaced"}});
    // A raw value must match as a whole: another letter case, an empty text and a trailing space
    // are all refused.
    EXPECT_EQ(fromRawValue<ConnectMode>("Pair"), std::nullopt);
    EXPECT_EQ(fromRawValue<OutputMode>(""), std::nullopt);
    EXPECT_EQ(fromRawValue<AckReason>("paused "), std::nullopt);
    // Arrays compare element by element, so the order of the modes is fixed here as well as their
    // number.
    EXPECT_EQ(allOutputModes, (std::array{OutputMode::type, OutputMode::paste, OutputMode::off}));
}

TEST(WireTypes, UuidReadsEitherCaseAndWritesUpperCase) {
    // Letter case is lost in parsing: lower, upper and mixed spellings of the same digits compare
    // equal, and description() writes upper case whichever was read.
    auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(lower->description(), uuidText);
    EXPECT_EQ(Uuid::parse(uuidText), lower);
    EXPECT_EQ(Uuid::parse("E621e1f8-C36C-495a-93fc-0C247A3E6E5F"), lower);
    // The texts break the 8-4-4-4-12 form in different ways: empty, no hyphens, one digit short,
    // wrapped in braces, a G that is no hex digit, a hyphen moved by one place, a trailing space,
    // and a leading plus sign, which general number parsers such as strtoul would accept.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", "E621E1F8-C36C-495A-93FC-0C247A3E6E5G",
                            "E621E1F8-C36C-495A-93FC0-C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F ",
                            "+621E1F8-C36C-495A-93FC-0C247A3E6E5F"}) {
        EXPECT_FALSE(Uuid::parse(bad).has_value()) << bad;
    }
    Uuid random = Uuid::random();
    // Eight digits, a hyphen, four digits and a hyphen fill indexes 0 to 13, so index 14 is the
    // first digit of the third group. That digit holds the uuid version, and 4 marks a random one.
    EXPECT_EQ(random.description()[14], '4');
    EXPECT_NE(random, Uuid::random());
    EXPECT_EQ(Uuid::parse(random.description()), random);
}

TEST(WireTypes, HandshakePayloads) {
    HandshakeRequest request{ConnectMode::resume, "Ann's phone", "2.1", "iOS", 1, 1};
    std::string requestText =
        R"({"mode":"resume","deviceName":"Ann's phone","appVersion":"2.1","platform":"iOS",)"
        R"("protocolVersion":1,"minProtocolVersion":1})";
    EXPECT_EQ(WireCoding::encode(request), requestText);
    EXPECT_EQ(WireCoding::decode<HandshakeRequest>(requestText), request);

    // protocolVersion and minProtocolVersion differ here, 2 and 1, so a mix-up of the two would
    // show; in the request above both are 1.
    HandshakeResponse response{"Desk", "0123456789abcdef", "1.0", 2, 1};
    std::string responseText = R"({"computerName":"Desk","computerId":"0123456789abcdef","appVersion":"1.0",)"
                               R"("protocolVersion":2,"minProtocolVersion":1})";
    EXPECT_EQ(WireCoding::encode(response), responseText);
    EXPECT_EQ(WireCoding::decode<HandshakeResponse>(responseText), response);

    // Has no opening or closing brace: rows put the mode in front and minProtocolVersion behind
    // it.
    const std::string base = R"("deviceName":"P","appVersion":"1","platform":"iOS","protocolVersion":1)";
    // An empty failure means that the text must read. The first row shows that an unknown key is
    // skipped even when its value is nested. Later rows give minProtocolVersion as missing, null,
    // a string and a boolean; true must be a typeMismatch and not pass for 1.
    struct Case {
        std::string text;
        std::optional<WireCodingError::Kind> failure;
    } cases[] = {
        {R"({"mode":"pair",)" + base + R"(,"minProtocolVersion":1,"extra":[1,{}]})", std::nullopt},
        {R"({"mode":"Pair",)" + base + R"(,"minProtocolVersion":1})", dataCorrupted},
        {R"({"mode":"pair",)" + base + "}", keyNotFound},
        {R"({"mode":"pair",)" + base + R"(,"minProtocolVersion":null})", valueNotFound},
        {R"({"mode":"pair",)" + base + R"(,"minProtocolVersion":"1"})", typeMismatch},
        {R"({"mode":"pair",)" + base + R"(,"minProtocolVersion":true})", typeMismatch},
        {R"({"mode":1,)" + base + R"(,"minProtocolVersion":1})", typeMismatch},
        {"[]", typeMismatch},
        {"{", dataCorrupted},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure<HandshakeRequest>(c.text), c.failure) << c.text;
    }
}

TEST(WireTypes, ComputerStateOptionalFieldsAndTolerantIssue) {
    // Both optional fields are unset, and their keys must then be left out altogether, not written
    // as null.
    ComputerState minimal{true, OutputMode::paste, false, std::nullopt, std::nullopt};
    EXPECT_EQ(WireCoding::encode(minimal), R"({"typingEnabled":true,"mode":"paste","deviceEnabled":false})");
    ComputerState full{false, OutputMode::off, true, true, AckReason::secureInput};
    std::string fullText = R"({"typingEnabled":false,"mode":"off","deviceEnabled":true,)"
                           R"("templateHasQuantity":true,"issue":"secureInput"})";
    EXPECT_EQ(WireCoding::encode(full), fullText);
    EXPECT_EQ(WireCoding::decode<ComputerState>(fullText), full);

    // Here mode comes after deviceEnabled, while the written form puts it before, so these reads
    // also rely on keys being accepted in any order.
    const std::string head = R"({"typingEnabled":true,"deviceEnabled":true,)";
    auto read = [&](const std::string& rest) { return WireCoding::decode<ComputerState>(head + rest); };
    // An unknown issue reads as if none were given, so a peer with newer issues does not make the
    // whole state unreadable.
    EXPECT_EQ(read(R"("mode":"type","issue":"somethingNew"})").issue, std::nullopt);
    EXPECT_EQ(read(R"("mode":"type","issue":null,"templateHasQuantity":null})"),
              (ComputerState{true, OutputMode::type, true, std::nullopt, std::nullopt}));
    EXPECT_EQ(read(R"("mode":"type","issue":"paused"})").issue, AckReason::paused);
    // The tolerance covers issue alone: an unknown mode fails the read, and so does an issue that
    // is not a string.
    EXPECT_EQ(failure<ComputerState>(head + R"("mode":"typing","issue":"somethingNew"})"), dataCorrupted);
    EXPECT_EQ(failure<ComputerState>(head + R"("mode":"type","issue":3})"), typeMismatch);
    EXPECT_EQ(failure<ComputerState>(head + R"("mode":"type","templateHasQuantity":1})"), typeMismatch);
    EXPECT_EQ(failure<ComputerState>(R"({"typingEnabled":"true","mode":"type","deviceEnabled":true})"),
              typeMismatch);
}

TEST(WireTypes, ScanItemDefaultsAndWrittenForm) {
    // Holds just the keys that have no default, with the id in lower case. The text written back
    // further down shows what reading filled in.
    const std::string minimalText =
        R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","seq":7,"code":"4006381333931",)"
        R"("symbology":"ean13","scannedAt":1700000000123})";
    ScanItem item = WireCoding::decode<ScanItem>(minimalText);
    EXPECT_EQ(item.id.description(), uuidText);
    EXPECT_EQ(item.seq, 7);
    EXPECT_EQ(item.code, "4006381333931");
    EXPECT_EQ(item.symbology, "ean13");
    // 1700000000123 ms becomes 1700000000.123 s, which a binary double cannot hold exactly, so the
    // comparison allows a difference of a few units in the last place.
    EXPECT_DOUBLE_EQ(item.scannedAt, 1700000000.123);
    EXPECT_EQ(item.quantity, 1);
    EXPECT_EQ(item.listName, std::nullopt);
    EXPECT_FALSE(item.isBatch);
    // quantity and isBatch are written even when they have their default values, while an unset
    // listName is left out. The id comes back in upper case.
    EXPECT_EQ(WireCoding::encode(item), R"({"id":")" + uuidText +
                                            R"(","seq":7,"code":"4006381333931","symbology":"ean13",)"
                                            R"("scannedAt":1700000000123,"quantity":1,"isBatch":false})");

    ScanItem listed = item;
    listed.listName = "Shelf 3";
    listed.isBatch = true;
    listed.quantity = 12;
    std::string listedText = WireCoding::encode(listed);
    // The closing brace in the pattern also fixes these three as the last keys of the object, in
    // this order.
    EXPECT_NE(listedText.find(R"("quantity":12,"listName":"Shelf 3","isBatch":true})"), std::string::npos);
    EXPECT_EQ(WireCoding::decode<ScanItem>(listedText), listed);

    // Absent and null optional keys take their defaults.
    ScanItem nulls =
        WireCoding::decode<ScanItem>(minimalText.substr(0, minimalText.size() - 1) +
                                     R"(,"quantity":null,"listName":null,"isBatch":null,"x":1})");
    // The closing brace was cut off so that more keys could be appended; the unknown key x among
    // them changes nothing.
    EXPECT_EQ(nulls, item);
}

TEST(WireTypes, ScanItemFieldRules) {
    const std::string head =
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","seq":1,"code":"x","symbology":"qr",)";
    // A row that reads sets quantity and leaves failure empty; a row that fails does the reverse.
    // What counts is the value, not its spelling: 1e3 is 1000, but 2.5 and 1e19 are refused. One
    // step past either end of the 64-bit range is dataCorrupted, not clamped as a written date
    // would be. Zero and negative quantities are accepted, so code that uses them cannot count on
    // a positive number.
    struct Case {
        std::string rest;
        std::optional<std::int64_t> quantity; // when it reads
        std::optional<WireCodingError::Kind> failure;
    } cases[] = {
        {R"("scannedAt":0,"quantity":0})", 0, std::nullopt},
        {R"("scannedAt":0,"quantity":-5})", -5, std::nullopt},
        {R"("scannedAt":0,"quantity":2.0})", 2, std::nullopt}, // whole, if written with a fraction
        {R"("scannedAt":0,"quantity":1e3})", 1000, std::nullopt},
        {R"("scannedAt":0,"quantity":9223372036854775807})", INT64_MAX, std::nullopt},
        {R"("scannedAt":0,"quantity":-9223372036854775808})", INT64_MIN, std::nullopt},
        {R"("scannedAt":0,"quantity":2.5})", std::nullopt, dataCorrupted},
        {R"("scannedAt":0,"quantity":9223372036854775808})", std::nullopt, dataCorrupted},
        {R"("scannedAt":0,"quantity":-9223372036854775809})", std::nullopt, dataCorrupted},
        {R"("scannedAt":0,"quantity":1e19})", std::nullopt, dataCorrupted},
        {R"("scannedAt":0,"quantity":"2"})", std::nullopt, typeMismatch},
        {R"("scannedAt":0,"quantity":true})", std::nullopt, typeMismatch},
        {R"("scannedAt":0,"isBatch":1})", std::nullopt, typeMismatch},
        {R"("scannedAt":0,"isBatch":"true"})", std::nullopt, typeMismatch},
        {R"("scannedAt":0,"listName":5})", std::nullopt, typeMismatch},
        {R"("scannedAt":"2024-01-01"})", std::nullopt, typeMismatch},
        {R"("scannedAt":null})", std::nullopt, valueNotFound},
        {R"("quantity":1})", std::nullopt, keyNotFound},
    };
    for (const Case& c : cases) {
        std::string text = head + c.rest;
        EXPECT_EQ(failure<ScanItem>(text), c.failure) << text;
        // Rows that must fail are skipped here, since decoding them again would throw out of the
        // test.
        if (c.quantity) {
            EXPECT_EQ(WireCoding::decode<ScanItem>(text).quantity, *c.quantity) << text;
        }
    }
    // The required keys follow the same division: a malformed id and a fractional seq have the
    // right JSON type but bad content, while a number given as code has the wrong type.
    EXPECT_EQ(failure<ScanItem>(R"({"id":"not-a-uuid","seq":1,"code":"x","symbology":"qr","scannedAt":0})"),
              dataCorrupted);
    EXPECT_EQ(failure<ScanItem>(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","seq":1.5,"code":"x",)"
                                R"("symbology":"qr","scannedAt":0})"),
              dataCorrupted);
    EXPECT_EQ(failure<ScanItem>(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","seq":1,"code":5,)"
                                R"("symbology":"qr","scannedAt":0})"),
              typeMismatch);
}

TEST(WireTypes, ScanItemEqualityAndHashing) {
    ScanItem a{*Uuid::parse(uuidText), 1, "x", "qr", 10.0, 1, std::nullopt, false};
    ScanItem b = a;
    // A list name that is set but empty is not the same as no list name.
    b.listName = "";
    EXPECT_NE(a, b);
    // Unequal values may in general share a hash, so this asks for more than unordered containers
    // need: listName has to take part in the hash, and set-but-empty must differ from unset. The
    // equal hashes of b and c below are what such containers do require.
    EXPECT_NE(std::hash<ScanItem>{}(a), std::hash<ScanItem>{}(b));
    ScanItem c = b;
    EXPECT_EQ(b, c);
    EXPECT_EQ(std::hash<ScanItem>{}(b), std::hash<ScanItem>{}(c));
}

TEST(WireTypes, WritingRepairsTextThatIsNotUtf8) {
    // The byte FF never occurs in UTF-8. Writing replaces it with U+FFFD, encoded as EF BF BD,
    // instead of failing, so the code that is read back differs from the one in the item.
    ScanItem item{*Uuid::parse(uuidText), 1, "ab\xFF", "qr", 0, 1, std::nullopt, false};
    std::string text = WireCoding::encode(item);
    EXPECT_EQ(WireCoding::decode<ScanItem>(text).code, "ab\xEF\xBF\xBD");
}

} // namespace
} // namespace vantorel
