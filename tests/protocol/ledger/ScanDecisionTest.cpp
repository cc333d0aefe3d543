/*
 * Checks the JSON form of a scan decision through WireCoding. One table encodes each decision to
 * an exact string and decodes that string back; the other only decodes, covering text with
 * unknown, null, missing or mistyped fields.
 */
#include "protocol/ledger/ScanDecision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vantorel {
namespace {

TEST(ScanDecision, WritesOnlyThePresentFields) {
    // A detail that is present but has no text is still written, which keeps it apart from an
    // absent one.
    struct Case {
        ScanDecision decision;
        std::string json;
    } cases[] = {
        {ScanDecision{AckResult::typed}, R"({"result":"typed"})"},
        {ScanDecision{AckResult::rejected, AckReason::tooLong, "over 512"},
         R"({"result":"rejected","reason":"tooLong","detail":"over 512"})"},
        {ScanDecision{AckResult::logged, std::nullopt, ""}, R"({"result":"logged","detail":""})"},
    };
    for (const Case& c : cases) {
        // The comparison is by text, so the key order result, reason, detail is fixed too.
        EXPECT_EQ(WireCoding::encode(c.decision), c.json);
        EXPECT_EQ(WireCoding::decode<ScanDecision>(c.json), c.decision) << c.json;
    }
}

// A decision stored by a version that knows more reasons still loads; one without a usable
// result does not.
TEST(ScanDecision, ReadsUnknownReasonsAsAbsentAndNeedsAResult) {
    // A reason that is an unknown string is dropped, but one of the wrong type, such as 3, fails
    // the whole value. Null counts as absent, which only result cannot be.
    struct Case {
        std::string json;
        std::optional<ScanDecision> decision; // nothing: the value does not read
    } cases[] = {
        {R"({"result":"duplicate","reason":"fromTheFuture","detail":"d"})",
         ScanDecision{AckResult::duplicate, std::nullopt, "d"}},
        {R"({"detail":null,"reason":null,"result":"typed","other":[1]})", ScanDecision{AckResult::typed}},
        {R"({"result":"rejected","reason":"blockedApp"})",
         ScanDecision{AckResult::rejected, AckReason::blockedApp}},
        {R"({"reason":"paused"})", std::nullopt},
        {R"({"result":null})", std::nullopt},
        {R"({"result":"printed"})", std::nullopt},
        {R"({"result":"Typed"})", std::nullopt},
        {R"({"result":"typed","reason":3})", std::nullopt},
        {R"({"result":"typed","detail":false})", std::nullopt},
        {R"(["typed"])", std::nullopt},
    };
    for (const Case& c : cases) {
        // Stays empty when decoding throws, so readable and unreadable input share one comparison.
        std::optional<ScanDecision> read;
        try {
            read = WireCoding::decode<ScanDecision>(c.json);
        } catch (const WireCodingError&) {
        }
        EXPECT_EQ(read, c.decision) << c.json;
    }
}

} // namespace
} // namespace vantorel
