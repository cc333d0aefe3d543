/*
 * Fixes the JSON form of lists and outbox items, and checks the entry filter and the comparison of
 * scan outcomes. Two sample records with set ids and times are written out, compared with exact
 * text, read back, and then read again with single keys taken away. The ordered JSON type is used
 * because it keeps keys in the order they were written, which the text comparison depends on.
 */
#include "LibraryTestSupport.h"

#include "core/base/DecodingError.h"
#include "core/library/OutboxItem.h"
#include "core/library/ScanList.h"

#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantorel {
namespace {

using nlohmann::ordered_json;
using testing::testId;

// Times in JSON are counted from this value: reference + 10.5 in memory is written as 10.5.
constexpr double reference = 978307200.0;

// Filled by position, so it must follow the field order of ScanList. The nullopt is lastSentAt,
// which is why that key is missing from the expected text.
ScanList sampleList() {
    return ScanList{testId(1),      "Shelf", ListKind::count, reference + 10.5,
                    reference + 20, false,   std::nullopt,    3};
}

// Leaves listName, reason and detail unset, so the plain sample shows the shortest form of the
// record.
OutboxItem sampleItem() {
    OutboxItem item;
    item.id = testId(7);
    item.entryId = testId(2);
    item.computerId = "a1b2c3d4e5f60718";
    item.seq = 4;
    item.origin = OutboxOrigin::resend;
    item.code = "4006381333931";
    item.symbology = Symbology::ean13;
    item.quantity = 2;
    // 0.125 is exact in binary and stays exact after adding and subtracting the reference, so the
    // text comparison meets no rounding.
    item.createdAt = reference + 0.125;
    item.state = DeliveryState::queued;
    item.updatedAt = reference + 0.125;
    return item;
}

TEST(LibraryRecords, WriteTheirKeysInOrderAndOmitWhatIsAbsent) {
    // The library would print a double of 20 as 20.0, so a whole number of seconds has to be
    // written as an integer to give this text.
    EXPECT_EQ(ordered_json(sampleList()).dump(),
              R"({"id":"00000000-0000-4000-8000-000000000001","name":"Shelf","kind":"count",)"
              R"("createdAt":10.5,"updatedAt":20,"isArchived":false,"revision":3})");
    ScanList sent = sampleList();
    // Once set, the optional time appears, shifted by the reference like the others.
    sent.lastSentAt = reference + 0.5;
    EXPECT_EQ(ordered_json(sent)["lastSentAt"].dump(), "0.5");

    EXPECT_EQ(
        ordered_json(sampleItem()).dump(),
        R"({"id":"00000000-0000-4000-8000-000000000007","entryId":"00000000-0000-4000-8000-000000000002",)"
        R"("computerId":"a1b2c3d4e5f60718","seq":4,"origin":"resend","code":"4006381333931",)"
        R"("symbology":"ean13","quantity":2,"createdAt":0.125,"state":"queued","updatedAt":0.125})");
    OutboxItem answered = sampleItem();
    answered.listName = "Shelf";
    answered.state = DeliveryState::rejected;
    answered.reason = "blocked";
    answered.detail = "rule 3";
    ordered_json json = answered;
    EXPECT_EQ(json["listName"], "Shelf");
    EXPECT_EQ(json["reason"], "blocked");
    EXPECT_EQ(json["detail"], "rule 3");

    // Goes through text and back, both with and without the optional fields, so an absent value
    // must return as absent.
    for (const ScanList& list : {sampleList(), sent}) {
        EXPECT_EQ(ordered_json::parse(ordered_json(list).dump()).get<ScanList>(), list);
    }
    for (const OutboxItem& item : {sampleItem(), answered}) {
        EXPECT_EQ(ordered_json::parse(ordered_json(item).dump()).get<OutboxItem>(), item);
    }
}

TEST(LibraryRecords, RequireEveryKeyButTheOptionalOnes) {
    struct Case {
        const char* name;
        // Each case holds its own copy of the record, so erasing a key for one leaves the others
        // complete.
        ordered_json json;
        const char* key;
        bool fails;
    };
    ordered_json list = sampleList();
    ordered_json item = sampleItem();
    std::vector<Case> cases;
    for (const char* key : {"id", "name", "kind", "createdAt", "updatedAt", "isArchived", "revision"}) {
        cases.push_back({"list", list, key, true});
    }
    // The optional keys are in the table as well, so making one required by accident fails the
    // test.
    cases.push_back({"list", list, "lastSentAt", false});
    for (const char* key : {"id", "entryId", "computerId", "seq", "origin", "code", "symbology", "quantity",
                            "createdAt", "state", "updatedAt"}) {
        cases.push_back({"item", item, key, true});
    }
    for (const char* key : {"listName", "reason", "detail"}) {
        cases.push_back({"item", item, key, false});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " without " + c.key);
        c.json.erase(c.key);
        // Picks the type to read by the case's name, so "list" must be spelled alike here and
        // where the cases are made. The result is dropped; what counts is whether it throws.
        auto decode = [&] {
            if (std::string(c.name) == "list") {
                (void)c.json.get<ScanList>();
            } else {
                (void)c.json.get<OutboxItem>();
            }
        };
        if (c.fails) {
            EXPECT_THROW(decode(), DecodingError);
        } else {
            EXPECT_NO_THROW(decode());
        }
    }
    ordered_json badOrigin = item;
    // An unknown word must be refused, not replaced by some default origin.
    badOrigin["origin"] = "push";
    EXPECT_THROW((void)badOrigin.get<OutboxItem>(), DecodingError);
    ordered_json lowerCase = item;
    // Ids are accepted in lower case too: the final hex digit a is 10, hence testId(10).
    lowerCase["entryId"] = "00000000-0000-4000-8000-00000000000a";
    EXPECT_EQ(lowerCase.get<OutboxItem>().entryId, testId(10));
}

TEST(EntryFilterTest, AppliesEachConditionAndEmptySetsAcceptNothing) {
    // Has no delivery at all, and the other three subjects start as copies of it. The found one
    // adds a checklist count of 1 out of 1 but still has no delivery.
    ScanEntry never;
    never.symbology = Symbology::qr;
    ScanEntry queued = never;
    queued.lastDelivery = Delivery{DeliveryState::queued, {}, {}, "c", 0};
    ScanEntry rejected = never;
    rejected.lastDelivery = Delivery{DeliveryState::rejected, {}, {}, "c", 0};
    ScanEntry found = never;
    found.isChecklistEntry = true;
    found.quantity = 1;
    found.expectedQuantity = 1;

    struct Case {
        const char* name;
        std::function<void(EntryFilter&)> change;
        // Unsent accepts the two entries without a delivery, and not typed accepts the rejected
        // one but neither the queued one nor those never sent. Set together they accept none of
        // the four, as both conditions must hold. An unset set means no condition, while emplace()
        // makes an empty set that nothing can belong to.
        std::array<bool, 4> accepts; // never, queued, rejected, found
    } cases[] = {
        {"nothing", [](EntryFilter&) {}, {true, true, true, true}},
        {"queued state",
         [](EntryFilter& f) { f.states = {{DeliveryState::queued}}; },
         {false, true, false, false}},
        {"empty states", [](EntryFilter& f) { f.states.emplace(); }, {false, false, false, false}},
        {"unsent", [](EntryFilter& f) { f.unsentOnly = true; }, {true, false, false, true}},
        {"not typed", [](EntryFilter& f) { f.notTypedOnly = true; }, {false, false, true, false}},
        {"unsent and not typed",
         [](EntryFilter& f) { f.unsentOnly = f.notTypedOnly = true; },
         {false, false, false, false}},
        {"symbology",
         [](EntryFilter& f) { f.symbologies = {{Symbology::ean8}}; },
         {false, false, false, false}},
        {"found standing",
         [](EntryFilter& f) { f.checklist = {{ChecklistStatus::found}}; },
         {false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a new filter each time, so conditions from one case can't leak into the
        // next.
        EntryFilter filter;
        c.change(filter);
        // Must keep the order of the accepts array, because the same number indexes both.
        const ScanEntry* subjects[] = {&never, &queued, &rejected, &found};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(filter.matches(*subjects[i]), c.accepts[i]) << i;
        }
    }
}

TEST(AddOutcomeTest, ComparesCasePayloadAndOverExpected) {
    ScanEntry entry;
    // Entry and kind are equal here, so the overExpected flag alone has to make the difference.
    EXPECT_NE(AddOutcome::found(entry, true), AddOutcome::found(entry, false));
    EXPECT_NE(AddOutcome::of(AddOutcome::Kind::added, entry),
              AddOutcome::of(AddOutcome::Kind::notOnList, entry));
    // Existing here means that the scan changed nothing. Incremented also concerns an earlier
    // entry but alters its quantity, so it gives false.
    EXPECT_TRUE(AddOutcome::of(AddOutcome::Kind::alreadyFound, entry).isExistingEntry());
    EXPECT_FALSE(AddOutcome::of(AddOutcome::Kind::incremented, entry).isExistingEntry());
}

} // namespace
} // namespace vantorel
