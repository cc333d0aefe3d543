/*
 * Checks the operations on whole lists: naming, renaming, archiving, deleting, and making
 * checklists from items or from a counted list. Two rules run through the tests. Names and codes
 * are normalized before they are stored or compared, and the library keeps an unarchived list by
 * refusing to archive the last one or by creating a new one. Revisions show whether a call really
 * changed a list.
 */
#include "LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using testing::brokenInvariant;
using testing::FakeWorld;

class ListsTest : public ::testing::Test {
  protected:
    // Must stay above library, whose initializer reads it, because members are built in the order
    // they are declared.
    FakeWorld world;
    ScanLibrary library{"Scans", world.now, world.environment()};
    // Reads the id anew on each call, so after the first list is deleted it names a different one.
    Uuid first() const { return library.lists[0].id; }
};

// The cut comes before a character that would not fit, and nothing after it is taken: 63 letters
// and a two-scalar flag make 65, so both the flag and the y go. With 62 letters the flag ends on
// 64 and stays. Trimming follows the cut, so a space in place 64 is dropped as well.
TEST(ListName, IsSanitizedTrimmedAndCutAtSixtyFourScalarsBetweenCharacters) {
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"; // two scalars, one character
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    } cases[] = {
        {"trimmed", "  Shelf 4 \n", "Shelf 4"},
        {"blank", "   ", ""},
        {"70 letters", std::string(70, 'x'), std::string(64, 'x')},
        {"cut before a character that would pass 64", std::string(63, 'x') + flag + "y",
         std::string(63, 'x')},
        {"character that ends on 64", std::string(62, 'x') + flag + "y", std::string(62, 'x') + flag},
        {"space at the cut dropped", std::string(63, 'x') + " yy", std::string(63, 'x')},
        {"invisible scalars dropped",
         "Sh\xE2\x80\x8B"
         "elf",
         "Shelf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScanLibrary::normalizedListName(c.input), c.expected) << c.name;
    }
}

TEST_F(ListsTest, RenameAndArchiveChangeRevisionOnlyWhenTheyChangeSomething) {
    // After trimming, this is the present name and the next one is blank; neither may count as a
    // change.
    library.renameList(first(), "  Scans  ");
    library.renameList(first(), "   ");
    EXPECT_EQ(library.lists[0].revision, 0);
    library.renameList(first(), "Shelf");
    EXPECT_EQ(library.lists[0].name, "Shelf");
    EXPECT_EQ(library.lists[0].revision, 1);

    ScanList second = library.createList("B", ListKind::log, world.now);
    library.setArchived(second.id, true);
    library.setArchived(first(), true); // the last unarchived one
    // Refused without raising the revision, which is still 1 from the rename. Once the second list
    // is active again, the same call succeeds.
    EXPECT_FALSE(library.lists[0].isArchived);
    EXPECT_EQ(library.lists[0].revision, 1);
    library.setArchived(second.id, false);
    library.setArchived(first(), true);
    EXPECT_TRUE(library.lists[0].isArchived);
    EXPECT_EQ(library.lists[0].revision, 2);
    EXPECT_EQ(library.lists[1].revision, 2);
    EXPECT_EQ(library.lists[0].updatedAt, world.now);
}

TEST_F(ListsTest, ChecklistItemsMergeByKeyWithClampedTotals) {
    // Items with the same key add up, in order of first appearance, and the first one gives the
    // symbology. Clamping to 1 through 99999 follows the sum: A is 3 + 2 + 0 = 5, where raising
    // the 0 to 1 first would give 6. Z becomes 1, B is cut from 120000 to 99999, and the blank
    // code is dropped.
    ScanList list = library.createChecklist("Check",
                                            {{"A", 3, Symbology::ean8},
                                             {" A ", 2, Symbology::qr},
                                             {"A", 0, Symbology::qr},
                                             {"\t ", 4, Symbology::qr},
                                             {"Z", 0, Symbology::qr},
                                             {"B", 60000, Symbology::qr},
                                             {"B", 60000, Symbology::qr},
                                             {"C", -3, Symbology::qr}},
                                            world.now);
    std::vector<ScanEntry> entries = library.entriesInList(list.id);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].code, "A");
    EXPECT_EQ(entries[0].expectedQuantity, 5);
    EXPECT_EQ(entries[0].symbology, Symbology::ean8);
    EXPECT_EQ(entries[1].expectedQuantity, 1);
    EXPECT_EQ(entries[2].expectedQuantity, 99999);
    EXPECT_EQ(entries[3].expectedQuantity, 1);
    for (const ScanEntry& entry : entries) {
        EXPECT_EQ(entry.quantity, 0);
        EXPECT_TRUE(entry.isChecklistEntry);
        EXPECT_EQ(entry.scannedAt, world.now);
    }
    EXPECT_EQ(library.list(list.id)->revision, 0);

    ScanList bare = library.createChecklist(
        "Codes", std::vector<std::pair<std::string, std::int64_t>>{{"Q", 2}}, world.now);
    EXPECT_EQ(library.entriesInList(bare.id)[0].symbology, Symbology::unknown);
    EXPECT_EQ(brokenInvariant(library), "");
}

TEST_F(ListsTest, ACountListTurnsIntoAChecklistOfWhatWasCounted) {
    ScanList count = library.createList("Count", ListKind::count, world.now);
    // Appended directly so that the count list holds A twice, which gives the merge 2 + 3 = 5. B
    // was counted 0 times and is left out, unlike a 0 in a list of items, which becomes 1.
    for (auto [code, quantity] : {std::pair{"A", 2}, {"B", 0}, {"A", 3}}) {
        ScanEntry entry;
        entry.id = world.environment().newId();
        entry.listId = count.id;
        entry.code = code;
        entry.quantity = quantity;
        library.appendEntry(entry);
    }
    std::optional<ScanList> check = library.createChecklist(count.id, "Check", world.now);
    ASSERT_TRUE(check);
    std::vector<ScanEntry> entries = library.entriesInList(check->id);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].code, "A");
    EXPECT_EQ(entries[0].expectedQuantity, 5);
    EXPECT_EQ(library.entriesInList(count.id).size(), 3u);
    EXPECT_FALSE(library.createChecklist(testing::testId(999), "None", world.now));
}

TEST_F(ListsTest, DeletingAListKeepsAnsweredItemsAndLeavesAnActiveList) {
    ScanList archived = library.createList("Old", ListKind::log, world.now);
    library.setArchived(archived.id, true);
    library.addScan("A", Symbology::qr, first(), DuplicatePolicy::allow, world.now);
    library.addScan("B", Symbology::qr, first(), DuplicatePolicy::allow, world.now);
    library.addScan("K", Symbology::qr, archived.id, DuplicatePolicy::allow, world.now);
    OutboxItem answered = *library.enqueueLive(library.entries[0].id, "mac", world.now);
    library.updateOutboxItem(answered.id, DeliveryState::typed, std::nullopt, std::nullopt, world.now);
    library.enqueueLive(library.entries[1].id, "mac", world.now);

    world.now += 50;
    // The remaining list is archived, so a new one named Fallback is added and stamped with the
    // moved clock. The entries of the deleted list go, and so does the queued item for B, but the
    // answered item for A stays without its entry.
    library.deleteList(first(), "Fallback");
    ASSERT_EQ(library.lists.size(), 2u);
    EXPECT_TRUE(library.lists[0].isArchived);
    EXPECT_EQ(library.lists[1].name, "Fallback");
    EXPECT_EQ(library.lists[1].createdAt, world.now);
    ASSERT_EQ(library.entries.size(), 1u);
    EXPECT_EQ(library.entries[0].code, "K");
    ASSERT_EQ(library.outbox.size(), 1u);
    EXPECT_EQ(library.outbox[0].id, answered.id);
    EXPECT_EQ(brokenInvariant(library), "");

    ScanLibrary unchanged = library;
    // An unknown id must change nothing, not even add a list named X.
    library.deleteList(testing::testId(999), "X");
    EXPECT_EQ(library, unchanged);
}

TEST(EnsureActiveList, AddsALogListOnlyWhenNoneIsUnarchived) {
    FakeWorld world;
    ScanLibrary library(world.environment());
    // This constructor takes no name and leaves the library without lists, so the first call adds
    // one and the second finds it and does nothing.
    library.ensureActiveList(" Default ", 5);
    ASSERT_EQ(library.lists.size(), 1u);
    EXPECT_EQ(library.lists[0].name, "Default");
    library.ensureActiveList("Again", 6);
    EXPECT_EQ(library.lists.size(), 1u);
    EXPECT_EQ(brokenInvariant(library), "");
}

} // namespace
} // namespace vantorel
