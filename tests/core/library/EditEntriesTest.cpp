/*
 * Checks changes to entries that are already stored: editing, merging, deleting and clearing a
 * list. The tests build their state through scans and queued deliveries, then look at the entries,
 * the list revisions and the outbox together, because one edit can touch all three. A change
 * raises a list's revision by one however many of its entries it affects, and a call that alters
 * nothing leaves the library equal to its earlier copy. Entries are looked up by id, since their
 * positions shift when others are removed.
 */
#include "LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using testing::brokenInvariant;
using testing::FakeWorld;
using testing::testId;

class EditEntriesTest : public ::testing::Test {
  protected:
    FakeWorld world;
    ScanLibrary library{"Scans", world.now, world.environment()};

    // Returns the id from the last scan. On a count list the repeats share one entry, so add(list,
    // "A", 2) leaves quantity 2; on a log list they make separate entries. With times 0 nothing is
    // scanned and the id is a default one.
    Uuid add(const Uuid& list, const std::string& code, std::int64_t times = 1) {
        AddOutcome outcome;
        for (std::int64_t i = 0; i < times; ++i) {
            outcome = library.addScan(code, Symbology::qr, list, DuplicatePolicy::allow, world.now);
        }
        return outcome.entry.id;
    }
    // Gives a reference into the entries, so it must not be kept across a call that adds or
    // removes any. An unknown id throws.
    const ScanEntry& entry(const Uuid& id) { return library.entries.at(library.index.entryPosition.at(id)); }
    std::int64_t revision(const Uuid& list) { return library.list(list)->revision; }
};

TEST_F(EditEntriesTest, AnEditThatChangesNothingLeavesTheLibraryAlone) {
    const Uuid list = library.lists[0].id;
    const Uuid id = add(list, "A");
    // The note is stored with a composed e-acute. The literal is split because a following "e"
    // would be read as another hex digit of the escape.
    library.editEntry(id, std::nullopt,
                      "n\xC3\xA9"
                      "e",
                      std::nullopt);
    const ScanLibrary before = library;
    // Moves the clock so that a needless update of the list's time would be seen.
    world.now += 5;
    // Trimmed, the code is "A" again, and quantity 1 is what is stored, so none of the three
    // arguments is a real change.
    EXPECT_EQ(library.editEntry(id, " \tA\n",
                                "ne\xCC\x81"
                                "e",
                                1),
              id); // same note, decomposed
    // A blank code is no request to empty the code; the entry stays as it was and its id is
    // returned.
    EXPECT_EQ(library.editEntry(id, "   ", std::nullopt, std::nullopt), id);
    EXPECT_EQ(library, before);
    EXPECT_EQ(library.list(list)->updatedAt, before.list(list)->updatedAt);
    EXPECT_EQ(library.editEntry(testId(999), "B", std::nullopt, std::nullopt), std::nullopt);
}

TEST_F(EditEntriesTest, QuantityIsClampedByListKind) {
    const Uuid log = library.lists[0].id;
    ScanList check =
        library.createChecklist("C", std::vector<std::pair<std::string, std::int64_t>>{{"X", 3}}, 0);
    const Uuid logEntry = add(log, "A");
    const Uuid checkEntry = library.entriesInList(check.id)[0].id;
    // The floor is 1 for a log entry and 0 for a checklist item, which may be unfound. The ceiling
    // is 99999, not the expected count, so 7 is kept although 3 are expected.
    struct Case {
        Uuid id;
        std::int64_t given;
        std::int64_t stored;
    } cases[] = {{logEntry, 0, 1}, {logEntry, 250000, 99999}, {checkEntry, -5, 0}, {checkEntry, 7, 7}};
    for (const Case& c : cases) {
        library.editEntry(c.id, std::nullopt, std::nullopt, c.given);
        EXPECT_EQ(entry(c.id).quantity, c.stored) << c.given;
    }
}

TEST_F(EditEntriesTest, RecodingIntoAnExistingCodeMergesOutsideLogLists) {
    ScanList count = library.createList("Count", ListKind::count, 0);
    const Uuid a = add(count.id, "A", 2);
    const Uuid b = add(count.id, "B", 3);
    // Queues one item for each of the two entries, so the merge below has one to drop.
    library.enqueueList(count.id, "mac", world.now);
    const std::int64_t before = revision(count.id);

    // The entry that already had the code survives and its id is returned, so a caller must go on
    // with that id and not the one it passed. The quantities add up: 2 + 3 = 5.
    EXPECT_EQ(library.editEntry(b, "A", std::nullopt, std::nullopt), a);
    ASSERT_EQ(library.entriesInList(count.id).size(), 1u);
    EXPECT_EQ(entry(a).quantity, 5);
    EXPECT_EQ(revision(count.id), before + 1);
    ASSERT_EQ(library.outbox.size(), 1u); // the merged entry's queued item went with it
    EXPECT_EQ(library.outbox[0].entryId, a);
    EXPECT_EQ(brokenInvariant(library), "");

    const Uuid log = library.lists[0].id;
    add(log, "A");
    const Uuid other = add(log, "B");
    // A log list may hold the same code more than once, so the entry keeps its own id and the
    // index lists both under "A".
    EXPECT_EQ(library.editEntry(other, "A", std::nullopt, std::nullopt), other);
    EXPECT_EQ(library.entriesInList(log).size(), 2u);
    EXPECT_EQ(library.index.lists.at(log).byCode.at("A").size(), 2u);
    EXPECT_EQ(brokenInvariant(library), "");
}

TEST_F(EditEntriesTest, AnExtraRecodedOntoAnUnfoundItemGivesItsFindToTheItem) {
    ScanList check =
        library.createChecklist("C", std::vector<std::pair<std::string, std::int64_t>>{{"E", 4}}, 0);
    world.now = 500;
    AddOutcome extra = library.addScan("X", Symbology::ean8, check.id, DuplicatePolicy::allow, world.now);
    library.addScan("X", Symbology::ean8, check.id, DuplicatePolicy::allow, world.now);
    // Leaves a delivery waiting for the extra; it must vanish along with that entry.
    library.resend({extra.entry.id}, "mac", world.now);
    library.entries[library.index.entryPosition.at(extra.entry.id)].note = "from the shelf";

    const Uuid expected = library.entriesInList(check.id)[0].id;
    // The unfound item has quantity 0 and no scan of its own. It gains 0 + 2 = 2 and takes over
    // the extra's time 500, ean8 and note, while its expected 4 stays.
    EXPECT_EQ(library.editEntry(extra.entry.id, "E", std::nullopt, std::nullopt), expected);
    ASSERT_EQ(library.entriesInList(check.id).size(), 1u);
    const ScanEntry& merged = entry(expected);
    EXPECT_EQ(merged.quantity, 2);
    EXPECT_EQ(merged.expectedQuantity, 4);
    EXPECT_EQ(merged.scannedAt, 500);
    EXPECT_EQ(merged.symbology, Symbology::ean8);
    EXPECT_EQ(merged.note, "from the shelf");
    EXPECT_TRUE(library.outbox.empty());
}

TEST_F(EditEntriesTest, MergedSumsAreCapped) {
    ScanList check = library.createChecklist(
        "C", std::vector<std::pair<std::string, std::int64_t>>{{"T", 3}, {"S", 2}, {"U", 1}}, 0);
    std::vector<ScanEntry> items = library.entriesInList(check.id);
    // Looked up afresh for each use, because a merge removes an entry and may shift the positions
    // of the rest.
    auto at = [&](const ScanEntry& e) { return library.index.entryPosition.at(e.id); };
    library.entries[at(items[0])].quantity = 60000;
    library.entries[at(items[1])].quantity = 50000;
    library.entries[at(items[2])].expectedQuantity.reset();
    // The first argument is absorbed into the second. 60000 + 50000 would be 110000 and is held at
    // 99999; the expected counts add up to 3 + 2 = 5.
    library.mergeEntries(at(items[1]), at(items[0]), 1);
    EXPECT_EQ(entry(items[0].id).quantity, 99999);
    EXPECT_EQ(entry(items[0].id).expectedQuantity, 5);
    library.entries[at(items[0])].expectedQuantity = 2;
    // The surviving entry has no expected count, so it takes the 2 of the absorbed one.
    library.mergeEntries(at(items[0]), at(items[2]), 1);
    EXPECT_EQ(entry(items[2].id).expectedQuantity, 2);
}

TEST_F(EditEntriesTest, DeletingTouchesEachListOnceAndKeepsAnsweredItems) {
    const Uuid a = library.lists[0].id;
    const Uuid b = library.createList("B", ListKind::log, 0).id;
    const Uuid a1 = add(a, "1"), a2 = add(a, "2"), a3 = add(a, "3"), b1 = add(b, "1");
    library.enqueueList(a, "mac", world.now);
    library.enqueueList(b, "mac", world.now);
    // Marks one delivery from the first list as answered, so that it can be told apart from those
    // still waiting.
    library.updateOutboxItem(library.outbox[0].id, DeliveryState::typed, std::nullopt, std::nullopt,
                             world.now);
    const std::int64_t revA = revision(a), revB = revision(b);

    world.now += 30;
    // Two entries go from the first list and one from the second, yet each list's revision rises
    // by one. The unknown id is passed over.
    library.deleteEntries({a1, a2, b1, testId(999)});
    EXPECT_EQ(revision(a), revA + 1);
    EXPECT_EQ(revision(b), revB + 1);
    EXPECT_EQ(library.list(a)->updatedAt, world.now);
    EXPECT_EQ(library.list(b)->updatedAt, world.now);
    ASSERT_EQ(library.entries.size(), 1u);
    EXPECT_EQ(library.entries[0].id, a3);
    // Of four deliveries, the typed one outlives its deleted entry as a record, and the one for
    // the remaining entry is still queued. The two waiting for deleted entries are gone.
    ASSERT_EQ(library.outbox.size(), 2u);
    EXPECT_EQ(library.outbox[0].state, DeliveryState::typed);
    EXPECT_EQ(library.outbox[1].entryId, a3);
    EXPECT_EQ(brokenInvariant(library), "");

    const ScanLibrary before = library;
    library.deleteEntries({testId(998)});
    EXPECT_EQ(library, before);
}

TEST_F(EditEntriesTest, ClearingAChecklistResetsFoundItemsAndDropsExtras) {
    world.now = 100;
    ScanList check = library.createChecklist(
        "C", std::vector<std::pair<std::string, std::int64_t>>{{"F", 2}, {"U", 1}}, 100);
    world.now = 200;
    const Uuid found = add(check.id, "F");
    const Uuid extra = add(check.id, "X");
    const Uuid untouched = library.entriesInList(check.id)[1].id;
    // The item is sent twice: the first delivery is answered, the second still waits. Clearing
    // drops the waiting one and keeps the answered one.
    OutboxItem sent = library.resend({found}, "mac", world.now).at(0);
    library.updateOutboxItem(sent.id, DeliveryState::typed, std::nullopt, std::nullopt, world.now);
    library.resend({found}, "mac", world.now);
    const Uuid log = library.lists[0].id;
    const Uuid other = add(log, "L");
    const ScanEntry untouchedBefore = entry(untouched);
    const std::int64_t before = revision(check.id);

    library.clearList(check.id);
    EXPECT_EQ(revision(check.id), before + 1);
    EXPECT_FALSE(library.index.entryPosition.contains(extra));
    EXPECT_EQ(entry(found).quantity, 0);
    EXPECT_EQ(entry(found).lastDelivery, std::nullopt);
    // Back from 200 to 100, the time the checklist was made, as if the item had never been found.
    EXPECT_EQ(entry(found).scannedAt, 100);
    EXPECT_EQ(entry(found).expectedQuantity, 2);
    // An item that was never found must come through the clearing without any change.
    EXPECT_EQ(entry(untouched), untouchedBefore);
    EXPECT_EQ(entry(other).code, "L");
    ASSERT_EQ(library.outbox.size(), 1u);
    EXPECT_EQ(library.outbox[0].id, sent.id);
    EXPECT_EQ(brokenInvariant(library), "");

    const ScanLibrary clean = library;
    // With nothing found and no extras left, a second clearing must not even raise the revision.
    library.clearList(check.id);
    EXPECT_EQ(library, clean);

    add(log, "M");
    // On a log list there is nothing to reset, so its entries are removed. The checklist keeps its
    // two items.
    library.clearList(log);
    EXPECT_TRUE(library.entriesInList(log).empty());
    EXPECT_EQ(library.entriesInList(check.id).size(), 2u);
    EXPECT_EQ(brokenInvariant(library), "");
}

} // namespace
} // namespace vantorel
