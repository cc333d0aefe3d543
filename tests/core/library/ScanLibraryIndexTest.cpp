/*
 * Checks what keeps a library consistent: the keys that codes are grouped by, the index of
 * positions, the repair of loaded data, JSON coding and equality. The repair tests fill lists,
 * entries and outbox by hand, bypassing the methods that would keep them in step, then run
 * repairAfterLoad followed by rebuildIndex. The coding test builds its library through the normal
 * methods instead and expects an equal one back.
 */
#include "LibraryTestSupport.h"

#include "core/base/DecodingError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantorel {
namespace {

using nlohmann::ordered_json;
using testing::brokenInvariant;
using testing::FakeWorld;
using testing::testId;

// Starts at revision 0, so a test can read from the revision how often repair touched the list.
ScanList listOf(std::uint64_t id, ListKind kind) {
    return ScanList{testId(id), "L", kind, 0, 0, false, std::nullopt, 0};
}

ScanEntry entryOf(std::uint64_t id, std::uint64_t listId, std::string code, std::int64_t quantity = 1) {
    ScanEntry entry;
    entry.id = testId(id);
    entry.listId = testId(listId);
    entry.code = std::move(code);
    entry.quantity = quantity;
    return entry;
}

OutboxItem itemOf(std::uint64_t id, std::uint64_t entryId, std::int64_t seq, DeliveryState state,
                  std::string computer = "A") {
    OutboxItem item;
    item.id = testId(id);
    item.entryId = testId(entryId);
    item.computerId = std::move(computer);
    item.seq = seq;
    item.state = state;
    return item;
}

Delivery deliveryOf(DeliveryState state, std::string computer = "A") {
    return Delivery{state, "r", std::nullopt, std::move(computer), 5};
}

ScanLibrary repaired(ScanLibrary library) {
    library.repairAfterLoad();
    // Has to follow the repair, which may drop entries and so shift the positions that the index
    // records.
    library.rebuildIndex();
    return library;
}

TEST(CodeKey, TakesPlainAsciiAsItIsAndSanitizesTheRest) {
    struct Case {
        // One literal below is split after \x8B because a hex escape takes in as many hex digits
        // as follow, and the B would become part of it.
        std::string code;
        std::string key;
    } cases[] = {
        {"ABC-12", "ABC-12"},
        {" ABC-12", "ABC-12"},
        {"ABC-12 ", "ABC-12"},
        {"AB\tC", "ABC"},
        {"A\xE2\x80\x8B"
         "B",
         "AB"},
        {"Cafe\xCC\x81", "Caf\xC3\xA9"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScanLibrary::codeKey(c.code), c.key) << c.code;
    }
}

TEST(ListIndexTest, RecodeKeepsArraysAscendingAndDropsEmptyKeys) {
    ListIndex index;
    index.byCode = {{"A", {3}}, {"B", {1, 5}}};
    // Position 3 has to be inserted between 1 and 5, not appended. It was the sole position under
    // "A", so that key goes away.
    index.recode(3, "A", "B");
    EXPECT_FALSE(index.byCode.contains("A"));
    EXPECT_EQ(index.byCode["B"], (std::vector<std::size_t>{1, 3, 5}));
    // Recoding to the same key must neither add the position twice nor lose it.
    index.recode(3, "B", "B");
    EXPECT_EQ(index.byCode["B"], (std::vector<std::size_t>{1, 3, 5}));
}

TEST(Repair, DropsOrphansOrdersTheOutboxAndRaisesNextSeq) {
    ScanLibrary library;
    library.lists = {listOf(1, ListKind::log)};
    // Entry 11 names list 9, which does not exist. Dropping it moves entry 12 from position 2 to
    // position 1.
    library.entries = {entryOf(10, 1, "a"), entryOf(11, 9, "orphan"), entryOf(12, 1, "b")};
    library.outbox = {itemOf(20, 10, 5, DeliveryState::typed), itemOf(21, 10, 2, DeliveryState::typed),
                      itemOf(22, 12, 9, DeliveryState::logged)};
    library.nextSeq = 3;
    library = repaired(std::move(library));

    ASSERT_EQ(library.entries.size(), 2u);
    EXPECT_EQ(library.index.entryPosition.at(testId(12)), 1u);
    EXPECT_FALSE(library.index.entryPosition.contains(testId(11)));
    EXPECT_EQ(library.outbox[0].seq, 2);
    EXPECT_EQ(library.outbox[1].seq, 5);
    EXPECT_EQ(library.outbox[2].seq, 9);
    // The highest seq in the outbox is 9, so the stored 3 is raised to 10; a lower value would
    // hand out numbers already in use.
    EXPECT_EQ(library.nextSeq, 10);
    EXPECT_EQ(library.index.resolvedOutboxCount, 3);
    EXPECT_EQ(library.index.latestItemSeq.at(testId(10)), 5);
    EXPECT_EQ(brokenInvariant(library), "");

    ScanLibrary empty;
    empty.lists = {listOf(1, ListKind::log)};
    empty.nextSeq = -4;
    // With an empty outbox the lowest value allowed is 1.
    EXPECT_EQ(repaired(empty).nextSeq, 1);
}

// A queued item stays queued while its entry has a delivery that is still queued or belongs to
// another computer. If the same computer has already answered, or there is no delivery or no
// entry, the item becomes notSent. It is kept in the outbox even when its entry is gone.
TEST(Repair, SettlesQueuedItemsAndDeliveriesWithNothingBehindThem) {
    struct Case {
        const char* name;
        std::optional<Delivery> delivery; // of the entry the item carries
        bool entryExists;
        DeliveryState itemAfter;
    } cases[] = {
        {"answered on the same computer", deliveryOf(DeliveryState::typed), true, DeliveryState::notSent},
        {"answered on another computer", deliveryOf(DeliveryState::typed, "B"), true, DeliveryState::queued},
        {"still queued", deliveryOf(DeliveryState::queued), true, DeliveryState::queued},
        {"never delivered", std::nullopt, true, DeliveryState::notSent},
        {"entry gone", std::nullopt, false, DeliveryState::notSent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanLibrary library;
        library.lists = {listOf(1, ListKind::log)};
        if (c.entryExists) {
            library.entries = {entryOf(10, 1, "a")};
            library.entries[0].lastDelivery = c.delivery;
        }
        OutboxItem item = itemOf(20, 10, 1, DeliveryState::queued);
        // Given a value so that the test can see settling clear it. The time 77 below must survive
        // in each case, settled or not.
        item.reason = "why";
        item.updatedAt = 77;
        library.outbox = {item};
        library = repaired(std::move(library));
        EXPECT_EQ(library.outbox[0].state, c.itemAfter);
        if (c.itemAfter == DeliveryState::notSent) {
            EXPECT_EQ(library.outbox[0].reason, std::nullopt);
        }
        EXPECT_EQ(library.outbox[0].updatedAt, 77);
        EXPECT_EQ(brokenInvariant(library), "");
    }
}

TEST(Repair, TurnsOrphanQueuedDeliveriesToNotSentAndTouchesEachListOnce) {
    ScanLibrary library;
    library.lists = {listOf(1, ListKind::log), listOf(2, ListKind::check)};
    library.entries = {entryOf(10, 1, "a"), entryOf(11, 1, "b"), entryOf(12, 2, "c"), entryOf(13, 1, "d")};
    library.entries[0].lastDelivery = deliveryOf(DeliveryState::queued);
    library.entries[1].lastDelivery = deliveryOf(DeliveryState::queued);
    // Both flags contradict the kind of their list. Repair sets the flag from the kind: true in
    // the check list, false in the log list.
    library.entries[2].isChecklistEntry = false;
    library.entries[3].isChecklistEntry = true;
    library.entries[3].lastDelivery = deliveryOf(DeliveryState::queued);
    library.outbox = {itemOf(20, 13, 1, DeliveryState::queued)};
    library = repaired(std::move(library));

    EXPECT_EQ(library.entries[0].lastDelivery->state, DeliveryState::notSent);
    EXPECT_EQ(library.entries[0].lastDelivery->reason, "r");
    EXPECT_EQ(library.entries[1].lastDelivery->state, DeliveryState::notSent);
    EXPECT_EQ(library.entries[3].lastDelivery->state, DeliveryState::queued);
    // Two deliveries changed in this list, yet its revision rises by one. The other list had just
    // a flag corrected, which does not count as a change.
    EXPECT_EQ(library.lists[0].revision, 1);
    EXPECT_EQ(library.lists[1].revision, 0);
    EXPECT_TRUE(library.entries[2].isChecklistEntry);
    EXPECT_FALSE(library.entries[3].isChecklistEntry);
}

TEST(Repair, StoredNumbersAtTheLimitSaturateInsteadOfOverflowing) {
    constexpr std::int64_t top = INT64_MAX;
    ScanLibrary library;
    library.lists = {listOf(1, ListKind::count)};
    library.lists[0].revision = top;
    library.entries = {entryOf(10, 1, "a", top), entryOf(11, 1, "b", top)};
    // The outbox item belongs to entry 11, so this queued delivery has nothing behind it. Repair
    // changes it and would raise the revision, which is already at the limit.
    library.entries[0].lastDelivery = deliveryOf(DeliveryState::queued);
    library.outbox = {itemOf(20, 11, top, DeliveryState::typed)};
    library = repaired(std::move(library));
    EXPECT_EQ(library.nextSeq, top);
    EXPECT_EQ(library.lists[0].revision, top);

    EXPECT_EQ(library.stats(testId(1)).totalQuantity, top);
    library.incrementEntry(0, 0, Symbology::qr, 1);
    EXPECT_EQ(library.entries[0].quantity, 99999);
    // In this count list, giving entry 11 the code of entry 10 merges the two and returns the id
    // that remains. Adding the top value to 99999 must be clamped, not overflow.
    EXPECT_EQ(library.editEntry(testId(11), "a", std::nullopt, std::nullopt), testId(10));
    EXPECT_EQ(library.entries[0].quantity, 99999);
    std::vector<OutboxItem> sent = library.enqueueList(testId(1), "B", 2);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(library.nextSeq, top);
}

TEST(LibraryCodingTest, WritesFiveKeysAndReadsBackAnEqualLibrary) {
    FakeWorld world;
    ScanLibrary library("Scans", world.now, world.environment());
    const Uuid first = library.lists[0].id;
    ScanList count = library.createList("Counts", ListKind::count, world.now);
    library.addScan("A", Symbology::qr, first, DuplicatePolicy::allow, world.now);
    library.addScan("B", Symbology::qr, count.id, DuplicatePolicy::allow, world.now + 0.25);
    library.addScan("C", Symbology::qr, first, DuplicatePolicy::allow, world.now);
    std::optional<OutboxItem> item = library.enqueueLive(library.entries[0].id, "mac", world.now);
    library.updateOutboxItem(item->id, DeliveryState::typed, "ok", std::nullopt, world.now + 1);

    ordered_json json = library;
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
    }
    // The index is not written; it can be rebuilt from these parts.
    EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "lists", "entries", "outbox", "nextSeq"}));
    ScanLibrary decoded = ordered_json::parse(json.dump()).get<ScanLibrary>();
    EXPECT_EQ(decoded, library);
    // Equality ignores how lists are interleaved, so comparing the text also pins the stored order
    // of the entries.
    EXPECT_EQ(ordered_json(decoded).dump(), json.dump());

    ordered_json broken = json;
    broken["entries"][1].erase("code");
    try {
        (void)broken.get<ScanLibrary>();
        ADD_FAILURE() << "decoded without a code";
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.codingPath(), "entries[1].code");
    }
    for (const char* key : {"schemaVersion", "lists", "entries", "outbox", "nextSeq"}) {
        ordered_json missing = json;
        missing.erase(key);
        EXPECT_THROW((void)missing.get<ScanLibrary>(), DecodingError) << key;
    }
}

TEST(LibraryEquality, IgnoresHowListsAreInterleaved) {
    ScanLibrary left;
    left.lists = {listOf(1, ListKind::log), listOf(2, ListKind::log)};
    left.entries = {entryOf(10, 1, "a"), entryOf(11, 2, "b"), entryOf(12, 1, "c")};
    left.rebuildIndex();
    ScanLibrary right = left;
    right.entries = {entryOf(11, 2, "b"), entryOf(10, 1, "a"), entryOf(12, 1, "c")};
    right.rebuildIndex();
    // List 1 reads 10, 12 on both sides and list 2 reads 11, so moving 11 to the front makes no
    // difference. Below, list 1 reads 12, 10, and the libraries differ.
    EXPECT_EQ(left, right);
    right.entries = {entryOf(12, 1, "c"), entryOf(10, 1, "a"), entryOf(11, 2, "b")};
    right.rebuildIndex();
    EXPECT_NE(left, right);
}

} // namespace
} // namespace vantorel
