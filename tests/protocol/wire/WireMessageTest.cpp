/*
 * Checks how WireMessage goes to and from JSON text, and how WireCoding carries dates. Texts that
 * should decode go through read(); where the point is how decoding fails, failure() turns the
 * thrown WireCodingError into its kind, so a table row can state it as a plain value. Written
 * output is compared as exact text, which makes key order and the absence of unset optional keys
 * part of the format. The date tests mostly call encodeDate and decodeDate directly, with seconds
 * as doubles on one side and milliseconds in the JSON on the other.
 */
#include "protocol/wire/WireMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vantorel {
namespace {

const std::string uuidText = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

WireMessage read(const std::string& text) {
    return WireCoding::decode<WireMessage>(text);
}

// Gives nullopt when the text decodes, so a text that wrongly reads differs from whatever kind the
// row expects. Exceptions of other types are not caught and end the calling test.
std::optional<WireCodingError::Kind> failure(const std::string& text) {
    try {
        read(text);
        return std::nullopt;
    } catch (const WireCodingError& error) {
        return error.kind();
    }
}

TEST(WireMessage, EveryKindBothWays) {
    ComputerState state{true, OutputMode::type, true, false, AckReason::paused};
    const std::string stateText =
        R"({"typingEnabled":true,"mode":"type","deviceEnabled":true,"templateHasQuantity":false,"issue":"paused"})";
    // The 1.5 is scannedAt in seconds; the text below carries the same moment as 1500
    // milliseconds.
    ScanItem item{*Uuid::parse(uuidText), 3, "ABC-1", "code128", 1.5, 2, "Inbox", true};
    const std::string itemText = R"({"id":")" + uuidText +
                                 R"(","seq":3,"code":"ABC-1","symbology":"code128","scannedAt":1500,)"
                                 R"("quantity":2,"listName":"Inbox","isBatch":true})";
    struct Case {
        WireMessage message;
        std::string text;
    } cases[] = {
        {WireMessage::Hello{"Ann's phone", "2.1", "iOS"},
         R"({"t":"hello","deviceName":"Ann's phone","appVersion":"2.1","platform":"iOS"})"},
        {WireMessage::Welcome{"Desk", state},
         R"({"t":"welcome","computerName":"Desk","state":)" + stateText + "}"},
        {WireMessage::AwaitingApproval{}, R"({"t":"awaitingApproval"})"},
        {WireMessage::Scan{item}, R"({"t":"scan","item":)" + itemText + "}"},
        {WireMessage::Ack{*Uuid::parse(uuidText), AckResult::rejected, AckReason::tooLong, "over 512"},
         R"({"t":"ack","id":")" + uuidText +
             R"(","result":"rejected","reason":"tooLong","detail":"over 512"})"},
        {WireMessage::Ack{*Uuid::parse(uuidText), AckResult::typed, std::nullopt, std::nullopt},
         R"({"t":"ack","id":")" + uuidText + R"(","result":"typed"})"},
        {WireMessage::State{state}, R"({"t":"state","state":)" + stateText + "}"},
        {WireMessage::Ping{1700000000000}, R"({"t":"ping","sentAt":1700000000000})"},
        {WireMessage::Pong{-1}, R"({"t":"pong","sentAt":-1})"},
        {WireMessage::Bye{ByeReason::shutdown}, R"({"t":"bye","reason":"shutdown"})"},
        {WireMessage::Bye{ByeReason::unsupportedVersion}, R"({"t":"bye","reason":"unsupportedVersion"})"},
    };
    // Writing must give the text byte for byte, and reading that text must give an equal message.
    // The second Ack row has no reason and no detail, and its text leaves those keys out instead
    // of writing null. The sentAt of Ping and Pong is the same integer on both sides, with no
    // scaling like that of scannedAt.
    for (const Case& c : cases) {
        EXPECT_EQ(WireCoding::encode(c.message), c.text);
        EXPECT_EQ(read(c.text), c.message) << c.text;
    }
}

TEST(WireMessage, KindsAreMatchedExactly) {
    EXPECT_EQ(WireMessage::kind("hello"), WireMessage::Kind::hello);
    EXPECT_EQ(WireMessage::kind("awaitingApproval"), WireMessage::Kind::awaitingApproval);
    EXPECT_EQ(WireMessage::kind("bye"), WireMessage::Kind::bye);
    // Matching is case-sensitive, and an empty name is no kind either.
    EXPECT_EQ(WireMessage::kind("Hello"), std::nullopt);
    EXPECT_EQ(WireMessage::kind(""), std::nullopt);
}

TEST(WireMessage, UnknownKindsReadButAreNeverWritten) {
    // sentAt and item have types that a ping or a scan would refuse, yet the read succeeds: the
    // fields of an unknown kind are not checked, and just its name is kept.
    EXPECT_EQ(read(R"({"t":"telemetry","sentAt":"garbage","item":[]})"),
              WireMessage(WireMessage::Unknown{"telemetry"}));
    EXPECT_EQ(read(R"({"t":"Hello"})"), WireMessage(WireMessage::Unknown{"Hello"}));
    EXPECT_EQ(read(R"({"t":""})"), WireMessage(WireMessage::Unknown{""}));

    try {
        // Reading an unknown kind is allowed but writing one must throw, so FAIL() is reached only
        // when encode returns. The error's value() names the offending kind.
        WireCoding::encode(WireMessage(WireMessage::Unknown{"telemetry"}));
        FAIL() << "an unknown message was written";
    } catch (const WireCodingError& error) {
        EXPECT_EQ(error.kind(), WireCodingError::Kind::invalidValue);
        EXPECT_EQ(error.description(), "unknown messages are never sent");
        EXPECT_EQ(error.value(), "telemetry");
    }
}

TEST(WireMessage, MalformedMessagesFail) {
    using K = WireCodingError::Kind;
    // A missing key, a null and a wrong JSON type are told apart: without t the result is
    // keyNotFound, with null valueNotFound, with 5 typeMismatch. dataCorrupted stands both for
    // text that is not valid JSON and for a value of the right JSON type with unacceptable
    // content, such as the result "printed", a shortened id or a sentAt of 1.5.
    struct Case {
        std::string text;
        K kind;
    } cases[] = {
        {R"({"deviceName":"x"})", K::keyNotFound},
        {R"({"t":5})", K::typeMismatch},
        {R"({"t":null})", K::valueNotFound},
        {R"(["hello"])", K::typeMismatch},
        {"\"hello\"", K::typeMismatch},
        {"", K::dataCorrupted},
        {R"({"t":"hello"} x)", K::dataCorrupted},
        {R"({"t":"hello","deviceName":"a","appVersion":"1"})", K::keyNotFound},
        {R"({"t":"hello","deviceName":"a","appVersion":"1","platform":7})", K::typeMismatch},
        {R"({"t":"welcome","computerName":"Desk"})", K::keyNotFound},
        {R"({"t":"welcome","computerName":"Desk","state":{"typingEnabled":true,"mode":"Type","deviceEnabled":true}})",
         K::dataCorrupted},
        {R"({"t":"state","state":"on"})", K::typeMismatch},
        {R"({"t":"scan"})", K::keyNotFound},
        {R"({"t":"ack","id":")" + uuidText + R"(","result":"printed"})", K::dataCorrupted},
        {R"({"t":"ack","id":"E621E1F8","result":"typed"})", K::dataCorrupted},
        {R"({"t":"ack","result":"typed"})", K::keyNotFound},
        {R"({"t":"ack","id":")" + uuidText + R"(","result":"typed","detail":false})", K::typeMismatch},
        {R"({"t":"ping","sentAt":1.5})", K::dataCorrupted},
        {R"({"t":"ping","sentAt":"1"})", K::typeMismatch},
        {R"({"t":"pong"})", K::keyNotFound},
        {R"({"t":"bye","reason":5})", K::typeMismatch},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(failure(c.text), c.kind) << c.text;
    }
}

TEST(WireMessage, LenientReasonsAndIgnoredKeys) {
    // A missing, null or unknown bye reason reads as shutdown, so a peer that sends newer reasons
    // is still understood. A reason of the wrong JSON type stays an error, as the number 5 in
    // MalformedMessagesFail shows.
    const WireMessage shutdown = WireMessage::Bye{ByeReason::shutdown};
    EXPECT_EQ(read(R"({"t":"bye"})"), shutdown);
    EXPECT_EQ(read(R"({"t":"bye","reason":null})"), shutdown);
    EXPECT_EQ(read(R"({"t":"bye","reason":"gone fishing"})"), shutdown);
    EXPECT_EQ(read(R"({"t":"bye","reason":"removed"})"), WireMessage(WireMessage::Bye{ByeReason::removed}));

    // An unknown reason is dropped to nullopt, whereas an unknown result makes the whole ack fail.
    WireMessage ack = read(R"({"t":"ack","id":")" + uuidText +
                           R"(","result":"logged","reason":"newReason","detail":null})");
    // ASSERT stops the test when the message is of another kind; the lines below would otherwise
    // dereference null.
    ASSERT_NE(ack.as<WireMessage::Ack>(), nullptr);
    EXPECT_EQ(ack.as<WireMessage::Ack>()->result, AckResult::logged);
    EXPECT_EQ(ack.as<WireMessage::Ack>()->reason, std::nullopt);
    EXPECT_EQ(ack.as<WireMessage::Ack>()->detail, std::nullopt);

    // Keys that belong to other kinds are ignored even when their type would be wrong there.
    EXPECT_EQ(read(R"({"t":"awaitingApproval","state":7,"item":null})"),
              WireMessage(WireMessage::AwaitingApproval{}));
    // The kind is found wherever t stands in the object, not just at the front.
    EXPECT_EQ(read(R"({"sentAt":-1,"t":"ping","reason":"x"})"), WireMessage(WireMessage::Ping{-1}));
    // The leniency also holds inside the nested state: an unknown issue is dropped instead of
    // failing the message.
    WireMessage state = read(
        R"({"t":"state","state":{"typingEnabled":false,"mode":"off","deviceEnabled":true,"issue":"later"}})");
    ASSERT_NE(state.as<WireMessage::State>(), nullptr);
    EXPECT_EQ(state.as<WireMessage::State>()->state.issue, std::nullopt);
}

// Seconds are scaled by 1000 and rounded to the nearest integer: 0.0014 is 1.4 ms and becomes 1,
// while 0.0015 is 1.5 ms and becomes 2. Results outside the 64-bit range are clamped to the nearer
// end instead of overflowing, and NaN becomes the minimum.
TEST(WireCoding, DatesAreWrittenAsWholeMilliseconds) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double seconds;
        std::int64_t milliseconds;
    } cases[] = {
        {0.0, 0},
        {1700000000.123, 1700000000123},
        {0.0015, 2}, // halves away from zero
        {-0.0015, -2},
        {0.0014, 1},
        {-1.0004, -1000},
        {std::nan(""), min},
        {infinity, max},
        {-infinity, min},
        {9223372036854775.808, max}, // 2^63 milliseconds
        {1e300, max},
        {-9223372036854775.808, min},
    };
    for (const Case& c : cases) {
        WireJson written = WireCoding::encodeDate(c.seconds);
        // The JSON value itself must be an integer; a whole number held as a double would be
        // written with a fraction.
        ASSERT_TRUE(written.is_number_integer()) << c.seconds;
        EXPECT_EQ(written.get<std::int64_t>(), c.milliseconds) << c.seconds;
    }
}

TEST(WireCoding, DatesAreReadFromAnyFiniteNumber) {
    EXPECT_EQ(WireCoding::decodeDate(WireJson(1500)), 1.5);
    EXPECT_EQ(WireCoding::decodeDate(WireJson(-2)), -0.002);
    EXPECT_EQ(WireCoding::decodeDate(WireJson(1.25)), 0.00125); // fractions of a millisecond are kept
    // This is 2^64 - 1, more than a signed 64-bit integer holds; it still reads because the result
    // is a double.
    EXPECT_EQ(WireCoding::decodeDate(WireCoding::parse("18446744073709551615")), 18446744073709551.615);
    EXPECT_EQ(WireCoding::decodeDate(WireCoding::parse("1e20")), 1e17);

    for (double bad :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), std::nan("")}) {
        try {
            // The value is placed in a WireJson directly, since JSON text has no way to express
            // infinity or NaN.
            WireCoding::decodeDate(WireJson(bad));
            FAIL() << bad;
        } catch (const WireCodingError& error) {
            EXPECT_EQ(error.kind(), WireCodingError::Kind::dataCorrupted);
            EXPECT_EQ(error.description(), "non-finite date");
        }
    }
    for (const char* bad : {R"("1500")", "true", "null", "[]", "{}"}) {
        EXPECT_THROW(WireCoding::decodeDate(WireCoding::parse(bad)), WireCodingError) << bad;
    }

    // Through a scan: a fraction survives reading; writing rounds it.
    WireMessage scan = read(R"({"t":"scan","item":{"id":")" + uuidText +
                            R"(","seq":1,"code":"x","symbology":"qr","scannedAt":-1.5}})");
    ASSERT_NE(scan.as<WireMessage::Scan>(), nullptr);
    EXPECT_EQ(scan.as<WireMessage::Scan>()->item.scannedAt, -0.0015);
    // Reading made -1.5 ms into -0.0015 s; writing scales it back and rounds away from zero to -2.
    // The comma in the pattern marks the end of the number, so -2.5 or -20 would not match.
    EXPECT_NE(WireCoding::encode(scan).find(R"("scannedAt":-2,)"), std::string::npos);
}

} // namespace
} // namespace vantorel
