/*
 * Checks how a scan entry is written to and read from JSON, how its checklist standing follows
 * from its quantities, and how enumerations are spelled. One plain entry and its JSON are the
 * shared base. Writing is compared as text; reading starts from that JSON with some keys changed
 * and must give either the plain entry changed to match or a DecodingError with the right kind and
 * path. Times count from 1970 in memory but from 2001 in JSON.
 */
#include "core/library/ScanEntry.h"
#include "core/base/DecodingError.h"
#include "core/library/ListKind.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantorel {
namespace {

using nlohmann::ordered_json;

// The parse result is dereferenced without a check while the program starts, so both literals must
// be well-formed ids.
const Uuid entryId = *Uuid::parse("00000000-0000-4000-8000-0000000000AA");
const Uuid listId = *Uuid::parse("00000000-0000-4000-8000-0000000000BB");
// 2025-01-02 03:04:05.25 UTC, 757479845.25 s after 2001-01-01.
constexpr double scannedAt = 1735787045.25;

ScanEntry plainEntry() {
    ScanEntry entry;
    entry.id = entryId;
    entry.listId = listId;
    entry.code = "4006381333931";
    entry.symbology = Symbology::ean13;
    entry.scannedAt = scannedAt;
    entry.quantity = 2;
    return entry;
}

ordered_json plainJson() {
    // The date is 1735787045.25 - 978307200 = 757479845.25. A quarter second is exact in binary,
    // so the tests can compare for equality.
    return ordered_json::parse(R"({"id":"00000000-0000-4000-8000-0000000000AA",)"
                               R"("listId":"00000000-0000-4000-8000-0000000000BB","code":"4006381333931",)"
                               R"("symbology":"ean13","scannedAt":757479845.25,"quantity":2})");
}

TEST(ScanEntry, WritesOnlyTheKeysThatCarrySomething) {
    // Both sides are dumped from ordered_json, which keeps insertion order, so this pins the order
    // of the keys as well as their values.
    EXPECT_EQ(ordered_json(plainEntry()).dump(), plainJson().dump());

    ScanEntry full = plainEntry();
    full.expectedQuantity = 3;
    full.note = "shelf 4";
    full.isDuplicate = true;
    // The nullopt field leaves no key in the nested object, just as empty optionals do in the
    // entry itself.
    full.lastDelivery = Delivery{DeliveryState::rejected, "policy", std::nullopt, "mac-1", scannedAt + 1};
    full.isChecklistEntry = true;
    EXPECT_EQ(
        ordered_json(full).dump(),
        R"({"id":"00000000-0000-4000-8000-0000000000AA","listId":"00000000-0000-4000-8000-0000000000BB",)"
        R"("code":"4006381333931","symbology":"ean13","scannedAt":757479845.25,"quantity":2,)"
        R"("expectedQuantity":3,"note":"shelf 4","isDuplicate":true,)"
        R"("lastDelivery":{"state":"rejected","reason":"policy","computerId":"mac-1","updatedAt":757479846.25},)"
        R"("check":true})");

    ScanEntry whole = plainEntry();
    whole.scannedAt = 978307200.0 + 86400.0;
    // A whole number of seconds is written without a fraction, as 86400 and not 86400.0. The next
    // case lies before 2001 and comes out negative.
    EXPECT_EQ(ordered_json(whole)["scannedAt"].dump(), "86400");
    whole.scannedAt = 978307200.0 - 0.5;
    EXPECT_EQ(ordered_json(whole)["scannedAt"].dump(), "-0.5");

    for (const ScanEntry& entry : {plainEntry(), full}) {
        EXPECT_EQ(ordered_json(entry).get<ScanEntry>(), entry);
        // Plain nlohmann::json sorts its keys by name, so this round trip also shows that reading
        // does not depend on key order.
        EXPECT_EQ(nlohmann::json::parse(nlohmann::json(entry).dump()).get<ScanEntry>(), entry);
    }
}

// Optional keys may be missing or null, but a value of the wrong type still fails. For required
// keys the kind tells the cases apart: missing is keyNotFound, null is valueNotFound, a wrong type
// is typeMismatch, and text that does not parse as an id is dataCorrupted. A quantity of
// 9223372036854775808 is one past the 64-bit signed range and must be refused, not wrapped to a
// negative number.
TEST(ScanEntry, ReadsOptionalKeysLenientlyAndRequiredOnesStrictly) {
    using Kind = DecodingError::Kind;
    struct Failure {
        Kind kind;
        std::string codingPath;
    };
    // A case either reads to the plain entry changed by `expected`, or fails as `failure`.
    struct Case {
        const char* name;
        std::function<void(ordered_json&)> change;
        // Left null in the failing cases; the loop tests this to choose its branch. A case with a
        // null function must therefore set failure, which is then dereferenced unchecked.
        std::function<void(ScanEntry&)> expected;
        std::optional<Failure> failure;
    } cases[] = {
        {"unknown keys and the field name of check are ignored",
         [](ordered_json& j) {
             // The stored key is "check". If this one were read, the entry would come back as a
             // checklist entry and differ from the plain one.
             j["isChecklistEntry"] = true;
             j["extra"] = 1;
         },
         [](ScanEntry&) {}, std::nullopt},
        {"null optionals read as missing",
         [](ordered_json& j) {
             j["note"] = nullptr;
             j["expectedQuantity"] = nullptr;
             j["lastDelivery"] = nullptr;
             j["check"] = nullptr;
         },
         [](ScanEntry&) {}, std::nullopt},
        {"false flags written by another writer",
         [](ordered_json& j) {
             j["check"] = false;
             j["isDuplicate"] = false;
         },
         [](ScanEntry&) {}, std::nullopt},
        {"lower-case ids", [](ordered_json& j) { j["id"] = "00000000-0000-4000-8000-0000000000aa"; },
         [](ScanEntry&) {}, std::nullopt},
        {"unknown symbology", [](ordered_json& j) { j["symbology"] = "hologram"; },
         [](ScanEntry& e) { e.symbology = Symbology::unknown; }, std::nullopt},
        {"integer date", [](ordered_json& j) { j["scannedAt"] = 0; },
         [](ScanEntry& e) { e.scannedAt = 978307200.0; }, std::nullopt},
        {"negative quantity is read as written", [](ordered_json& j) { j["quantity"] = -4; },
         [](ScanEntry& e) { e.quantity = -4; }, std::nullopt},
        {"missing quantity", [](ordered_json& j) { j.erase("quantity"); }, nullptr,
         Failure{Kind::keyNotFound, "quantity"}},
        {"missing id", [](ordered_json& j) { j.erase("id"); }, nullptr, Failure{Kind::keyNotFound, "id"}},
        {"null code", [](ordered_json& j) { j["code"] = nullptr; }, nullptr,
         Failure{Kind::valueNotFound, "code"}},
        {"fractional quantity", [](ordered_json& j) { j["quantity"] = 2.5; }, nullptr,
         Failure{Kind::typeMismatch, "quantity"}},
        {"quantity as text", [](ordered_json& j) { j["quantity"] = "2"; }, nullptr,
         Failure{Kind::typeMismatch, "quantity"}},
        {"quantity past 64 bits", [](ordered_json& j) { j["quantity"] = 9223372036854775808ULL; }, nullptr,
         Failure{Kind::typeMismatch, "quantity"}},
        {"flag as text", [](ordered_json& j) { j["check"] = "true"; }, nullptr,
         Failure{Kind::typeMismatch, "check"}},
        {"flag as number", [](ordered_json& j) { j["isDuplicate"] = 1; }, nullptr,
         Failure{Kind::typeMismatch, "isDuplicate"}},
        {"date as text", [](ordered_json& j) { j["scannedAt"] = "2025-01-02"; }, nullptr,
         Failure{Kind::typeMismatch, "scannedAt"}},
        {"malformed id", [](ordered_json& j) { j["listId"] = "BB"; }, nullptr,
         Failure{Kind::dataCorrupted, "listId"}},
        {"symbology not a string", [](ordered_json& j) { j["symbology"] = 13; }, nullptr,
         Failure{Kind::typeMismatch, "symbology"}},
        {"delivery state names no case",
         [](ordered_json& j) {
             // An unknown state is an error, while an unknown symbology falls back to
             // Symbology::unknown. The path joins the outer and inner key with a dot.
             j["lastDelivery"] = {{"state", "lost"}, {"computerId", "m"}, {"updatedAt", 0}};
         },
         nullptr, Failure{Kind::dataCorrupted, "lastDelivery.state"}},
        {"delivery without computer",
         [](ordered_json& j) {
             j["lastDelivery"] = {{"state", "typed"}, {"updatedAt", 0}};
         },
         nullptr, Failure{Kind::keyNotFound, "lastDelivery.computerId"}},
        {"delivery not an object", [](ordered_json& j) { j["lastDelivery"] = "typed"; }, nullptr,
         Failure{Kind::typeMismatch, "lastDelivery"}},
        {"not an object", [](ordered_json& j) { j = ordered_json::array(); }, nullptr,
         Failure{Kind::typeMismatch, ""}},
    };
    for (const Case& c : cases) {
        ordered_json json = plainJson();
        c.change(json);
        if (c.expected) {
            ScanEntry expected = plainEntry();
            c.expected(expected);
            EXPECT_EQ(json.get<ScanEntry>(), expected) << c.name;
            continue;
        }
        try {
            json.get<ScanEntry>();
            // Reached when get returns instead of throwing. An exception of another type is not
            // caught below and leaves the test.
            ADD_FAILURE() << c.name << " was read";
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.failure->kind) << c.name;
            EXPECT_EQ(error.codingPath(), c.failure->codingPath) << c.name;
        }
    }
}

// The rows fix the order of the checks. An entry outside a checklist has no status, and one
// without an expected quantity is extra even at 0. Next, a quantity of 0 or less is missing
// whatever was expected, so -1 against -5 is not over. After that the two numbers are compared: 2
// of 3 is partial, 3 of 3 found, 4 of 3 over.
TEST(ScanEntry, ChecklistStanding) {
    struct Case {
        bool checklist;
        std::int64_t quantity;
        std::optional<std::int64_t> expected;
        std::optional<ChecklistStatus> status;
    } cases[] = {
        {true, 0, 3, ChecklistStatus::missing},
        {true, 0, 0, ChecklistStatus::missing},
        {true, -1, -5, ChecklistStatus::missing},
        {true, 2, 3, ChecklistStatus::partial},
        {true, 3, 3, ChecklistStatus::found},
        {true, 4, 3, ChecklistStatus::over},
        {true, 1, 0, ChecklistStatus::over},
        {true, 7, std::nullopt, ChecklistStatus::extra},
        {true, 0, std::nullopt, ChecklistStatus::extra},
        {false, 3, 3, std::nullopt},
    };
    for (const Case& c : cases) {
        ScanEntry entry = plainEntry();
        entry.isChecklistEntry = c.checklist;
        entry.quantity = c.quantity;
        entry.expectedQuantity = c.expected;
        EXPECT_EQ(entry.checklistStatus(), c.status) << c.quantity;
    }
}

TEST(ScanEntry, EnumerationsCodeAsTheirCaseNames) {
    // The arrays pin the order of the cases as well as their spelling.
    EXPECT_EQ(ordered_json(allCases<ListKind>()).dump(), R"(["log","count","check"])");
    EXPECT_EQ(ordered_json(allCases<ChecklistStatus>()).dump(),
              R"(["missing","partial","found","over","extra"])");
    EXPECT_EQ(ordered_json(allCases<DeliveryState>()).dump(),
              R"(["queued","typed","logged","duplicate","rejected","notSent"])");
    EXPECT_EQ(ordered_json("count").get<ListKind>(), ListKind::count);
    EXPECT_EQ(nlohmann::json("notSent").get<DeliveryState>(), DeliveryState::notSent);
    // Names are case-sensitive. fromRawValue reports an unknown name as nullopt, while reading the
    // same kind of mistake from JSON throws.
    EXPECT_EQ(fromRawValue<ChecklistStatus>("Found"), std::nullopt);
    EXPECT_THROW(ordered_json("Check").get<ListKind>(), DecodingError);
    EXPECT_THROW(ordered_json(2).get<ListKind>(), DecodingError);
}

} // namespace
} // namespace vantorel
