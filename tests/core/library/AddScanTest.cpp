/*
 * Pins down what one scan does to a library for different kinds of list and duplicate policies.
 * The table test builds a list, brings it to a starting state with permissive scans, copies the
 * library, adds one scan of "A" and compares the outcome and the library with that copy. The
 * fixture tests add what the table leaves out: which entry an ignored scan returns, what a repeat
 * leaves untouched, the quantity cap, and where a scan goes when its list id is unknown.
 */
#include "LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using Kind = AddOutcome::Kind;
using testing::brokenInvariant;
using testing::FakeWorld;

// One list of a kind, holding what `setup` scans, then one more scan of "A".
struct Case {
    const char* name;
    ListKind kind;
    std::vector<std::pair<std::string, std::int64_t>> checklist; // expected codes of a check list
    std::vector<std::string> before;                             // scans made first, policy allow
    DuplicatePolicy policy;
    Kind outcome;
    std::size_t entries;       // in the list afterwards
    std::int64_t quantity;     // of the outcome's entry
    // Rows that end at quantity expect a scan that changes the library and is not over the
    // expected count.
    bool overExpected = false; // for found
    // False means the library must still equal its copy. Such rows spell out overExpected too,
    // because the fields are filled by position.
    bool changes = true;
};

TEST(AddScan, FollowsTheListKindAndThePolicy) {
    using enum DuplicatePolicy;
    // In "count, seen" two scans of "A" leave quantity 2 and the third makes 3 in the same entry,
    // even under ignore. With 2 expected on a check list, a third scan gives 3 and overExpected
    // under allow, but leaves 2 under ignore.
    const Case cases[] = {
        {"log, new code", ListKind::log, {}, {}, ignore, Kind::added, 1, 1},
        {"log, seen, allow", ListKind::log, {}, {"A"}, allow, Kind::added, 2, 1},
        {"log, seen, warn", ListKind::log, {}, {"A"}, warn, Kind::duplicateWarned, 2, 1},
        {"log, seen, ignore", ListKind::log, {}, {"A"}, ignore, Kind::ignoredDuplicate, 1, 1, false, false},
        {"count, new code", ListKind::count, {}, {"B"}, warn, Kind::added, 2, 1},
        {"count, seen", ListKind::count, {}, {"A", "A"}, ignore, Kind::incremented, 1, 3},
        {"check, not expected", ListKind::check, {{"B", 1}}, {}, allow, Kind::notOnList, 2, 1},
        {"check, below expected", ListKind::check, {{"A", 2}}, {}, ignore, Kind::found, 1, 1},
        {"check, reaches expected", ListKind::check, {{"A", 2}}, {"A"}, ignore, Kind::found, 1, 2},
        {"check, past expected, allow",
         ListKind::check,
         {{"A", 2}},
         {"A", "A"},
         allow,
         Kind::found,
         1,
         3,
         true},
        {"check, past expected, ignore",
         ListKind::check,
         {{"A", 2}},
         {"A", "A"},
         ignore,
         Kind::alreadyFound,
         1,
         2,
         false,
         false},
        {"check, extra again, warn", ListKind::check, {}, {"A"}, warn, Kind::notOnList, 1, 2},
        {"check, extra again, ignore",
         ListKind::check,
         {},
         {"A"},
         ignore,
         Kind::ignoredDuplicate,
         1,
         1,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWorld world;
        ScanLibrary library("Scans", world.now, world.environment());
        ScanList list = c.kind == ListKind::check ? library.createChecklist("L", c.checklist, world.now)
                                                  : library.createList("L", c.kind, world.now);
        for (const std::string& code : c.before) {
            // Setup scans are qr and the tested one is ean8, so rows with a seen code also show
            // that matching goes by code and not by symbology.
            library.addScan(code, Symbology::qr, list.id, DuplicatePolicy::allow, world.now);
        }
        // The clock moves on so that the updatedAt check can't pass on the time left by the setup.
        world.now += 10;
        // Must be taken after the setup scans and before the tested one, since both the revision
        // check and the no-change check measure against it.
        const ScanLibrary before = library;

        AddOutcome outcome = library.addScan("A", Symbology::ean8, list.id, c.policy, world.now);
        EXPECT_EQ(outcome.kind, c.outcome);
        EXPECT_EQ(outcome.entry.quantity, c.quantity);
        EXPECT_EQ(outcome.overExpected, c.overExpected);
        EXPECT_EQ(library.entriesInList(list.id).size(), c.entries);
        EXPECT_EQ(outcome.isExistingEntry(), !c.changes);
        if (c.changes) {
            EXPECT_EQ(library.list(list.id)->revision, before.list(list.id)->revision + 1);
            EXPECT_EQ(library.list(list.id)->updatedAt, world.now);
            // Goes through the index, so a stale position fails here as well as an outcome that
            // differs from the stored entry.
            EXPECT_EQ(library.entries[library.index.entryPosition.at(outcome.entry.id)], outcome.entry);
        } else {
            EXPECT_EQ(library, before);
        }
        // A repeat let in by allow is a second log entry too, but it does not carry the flag.
        EXPECT_EQ(outcome.entry.isDuplicate, c.outcome == Kind::duplicateWarned);
        // Extras that were never on the check list are marked as well.
        EXPECT_EQ(outcome.entry.isChecklistEntry, c.kind == ListKind::check);
        EXPECT_EQ(brokenInvariant(library), "");
    }
}

class AddScanTest : public ::testing::Test {
  protected:
    FakeWorld world;
    ScanLibrary library{"Scans", world.now, world.environment()};
};

// The log holds two entries for "A", from times 1 and 2. The ignored scan must return the later
// one, and " A " shows that outer spaces don't hide a duplicate.
TEST_F(AddScanTest, IgnoredLogDuplicateCarriesTheLatestEntry) {
    const Uuid list = library.lists[0].id;
    library.addScan("A", Symbology::qr, list, DuplicatePolicy::allow, 1);
    AddOutcome second = library.addScan("A", Symbology::qr, list, DuplicatePolicy::allow, 2);
    AddOutcome ignored = library.addScan(" A ", Symbology::qr, list, DuplicatePolicy::ignore, 3);
    EXPECT_EQ(ignored.entry, second.entry);
}

TEST_F(AddScanTest, CountEntryKeepsItsFirstScanAndStopsAtTheCap) {
    ScanList count = library.createList("C", ListKind::count, 0);
    AddOutcome first = library.addScan("A", Symbology::qr, count.id, DuplicatePolicy::allow, 1);
    // A repeat raises the quantity but leaves the first scan's time, symbology and spelling in
    // place.
    AddOutcome again = library.addScan(" A\t", Symbology::ean8, count.id, DuplicatePolicy::allow, 2);
    EXPECT_EQ(again.entry.scannedAt, 1);
    EXPECT_EQ(again.entry.symbology, Symbology::qr);
    EXPECT_EQ(again.entry.code, "A");

    // Set directly to reach the cap without 99999 scans. The next scan still reports incremented,
    // though the number stays put.
    library.entries[library.index.entryPosition.at(first.entry.id)].quantity = 99999;
    AddOutcome capped = library.addScan("A", Symbology::qr, count.id, DuplicatePolicy::allow, 3);
    EXPECT_EQ(capped.kind, Kind::incremented);
    EXPECT_EQ(capped.entry.quantity, 99999);

    // A new entry keeps its outer spaces; they are ignored for matching, not removed from what is
    // stored.
    AddOutcome spaced = library.addScan(" B ", Symbology::qr, count.id, DuplicatePolicy::allow, 4);
    EXPECT_EQ(spaced.entry.code, " B ");
}

TEST_F(AddScanTest, FirstFindOfAChecklistItemTakesTheScansTimeAndSymbology) {
    ScanList check =
        library.createChecklist("C", std::vector<std::pair<std::string, std::int64_t>>{{"A", 2}}, 0);
    // The first find at time 5 sets time and symbology on the listed item. The second, at 6,
    // changes neither.
    AddOutcome found = library.addScan("A", Symbology::ean13, check.id, DuplicatePolicy::allow, 5);
    EXPECT_EQ(found.entry.scannedAt, 5);
    EXPECT_EQ(found.entry.symbology, Symbology::ean13);
    AddOutcome again = library.addScan("A", Symbology::qr, check.id, DuplicatePolicy::allow, 6);
    EXPECT_EQ(again.entry.scannedAt, 5);
    EXPECT_EQ(again.entry.symbology, Symbology::ean13);
}

TEST_F(AddScanTest, AScanIsNeverLostForWantOfAList) {
    ScanList second = library.createList("B", ListKind::log, 0);
    // With the first list archived, the scan for an unknown id has to land in the list that is
    // still active.
    library.setArchived(library.lists[0].id, true);
    AddOutcome outcome = library.addScan("A", Symbology::qr, testing::testId(999), DuplicatePolicy::allow, 1);
    EXPECT_EQ(outcome.entry.listId, second.id);

    // Built without a name, this library has no list until the scan creates an unnamed log list
    // for itself.
    ScanLibrary empty(world.environment());
    AddOutcome created = empty.addScan("A", Symbology::qr, testing::testId(999), DuplicatePolicy::allow, 1);
    ASSERT_EQ(empty.lists.size(), 1u);
    EXPECT_EQ(empty.lists[0].name, "");
    EXPECT_EQ(empty.lists[0].kind, ListKind::log);
    EXPECT_EQ(created.entry.listId, empty.lists[0].id);
    EXPECT_EQ(brokenInvariant(empty), "");
}

} // namespace
} // namespace vantorel
