/*
 * Checks how a typed query is matched against codes and notes, and how a library filters, sorts
 * and counts its entries. The first two tests use the search types alone. The others share a
 * fixture: entries go in through addScan, are changed in place through the index, and come back
 * through queryEntries or stats.
 */
#include "LibraryTestSupport.h"

#include "core/library/QueryMatcher.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using testing::FakeWorld;
using testing::testId;

// For a code, whitespace is dropped on both sides, so "12 34" finds "1234"; a note must contain
// the query with its inner spaces. Case and accents are folded, but Greek letters do not become
// Latin ones. Finding "aab" in "aaab" needs a restart one position on after a partial match.
TEST(SearchTerm, MatchesCodesIgnoringSpaceAndNotesAsWritten) {
    struct Case {
        const char* query;
        const char* code;
        const char* note;
        bool matches;
    } cases[] = {
        {"ab", "AB", "", true},
        {"ab", "a b", "", true},
        {"ab", "xAbx", "", true},
        {"ab", "", "a big AB", true},
        {"ab", "", "a b", false},
        {"12 34", "1234", "", true},
        {"12 34", "12\t 34", "", true},
        {"12 34", "", "1234", false},
        {"12 34", "", "x 12 34", true},
        {"Caf\xC3\xA9", "CAFE", "", true},
        {"Caf\xC3\xA9", "", "un caf\xC3\xA9 noir", true},
        {"cafe", "", "CAF\xC3\x89 au lait", true},
        {"\xCE\xB1\xCE\xB2", "ab", "ab", false},
        {"\xCE\xB1\xCE\xB2", "x\xCE\x91\xCE\x92", "", true},
        {"stra\xC3\x9F"
         "e",
         "STRASSE", "", true},
        {"ab", "", "", false},
        {"aab", "aaab", "", true},
        {"abc", "ab", "", false},
        {"b", "  b", "", true},
    };
    for (const Case& c : cases) {
        std::optional<QueryMatcher> matcher = QueryMatcher::make(c.query);
        ASSERT_TRUE(matcher) << c.query;
        bool matched = matcher->code.matches(c.code) || matcher->note.matches(c.note);
        EXPECT_EQ(matched, c.matches) << c.query << " / " << c.code << " / " << c.note;
    }
    EXPECT_FALSE(QueryMatcher::make(" \n\t"));
}

TEST(SearchTerm, FoldsAPatternToAsciiOnlyWhenItCan) {
    EXPECT_EQ(SearchTerm("\xC3\x89t\xC3\xA9", false).asciiFolded(), "ete");
    // A letter without an ASCII form gives nullopt for the whole pattern, not a shortened one.
    EXPECT_EQ(SearchTerm("\xCE\xB1", false).asciiFolded(), std::nullopt);
    EXPECT_EQ(SearchTerm("", false).asciiFolded(), std::nullopt);
    EXPECT_FALSE(SearchTerm("", false).matches("x\xC3\xA9"));
}

class QueryTest : public ::testing::Test {
  protected:
    FakeWorld world;
    ScanLibrary library{"Scans", world.now, world.environment()};
    Uuid log() const { return library.lists[0].id; }

    // Goes through addScan so that the index knows the entry, then sets the quantity on the stored
    // one. The reference points into library.entries, so use it before the next add, which may
    // move them.
    ScanEntry& add(const Uuid& list, const std::string& code, double at, std::int64_t quantity = 1) {
        Uuid id = library.addScan(code, Symbology::qr, list, DuplicatePolicy::allow, at).entry.id;
        ScanEntry& entry = library.entries[library.index.entryPosition.at(id)];
        entry.quantity = quantity;
        return entry;
    }
    std::vector<std::string> codes(EntrySort sort, const EntryFilter& filter = {}) {
        std::vector<std::string> out;
        for (const ScanEntry& entry : library.queryEntries(log(), filter, sort)) {
            out.push_back(entry.code + (entry.note.empty() ? "" : "/" + entry.note));
        }
        return out;
    }
};

TEST_F(QueryTest, SortsWithTiesInAFixedOrder) {
    add(log(), "b", 5, 5).note = "1";
    add(log(), "a", 5, 5);
    add(log(), "c", 3, 7);
    add(log(), "B", 9, 1);
    add(log(), "b", 5, 2).note = "2";
    using V = std::vector<std::string>;
    // The three entries at time 5 keep the order they were added in, and newest is the exact
    // reverse.
    EXPECT_EQ(codes(EntrySort::oldest), (V{"c", "b/1", "a", "b/2", "B"}));
    EXPECT_EQ(codes(EntrySort::newest), (V{"B", "b/2", "a", "b/1", "c"}));
    EXPECT_EQ(codes(EntrySort::codeAscending), (V{"B", "a", "b/1", "b/2", "c"}));
    // The tie at quantity 5 is settled by code: a precedes b/1 although it was added later.
    EXPECT_EQ(codes(EntrySort::quantityDescending), (V{"c", "a", "b/1", "b/2", "B"}));
}

TEST_F(QueryTest, NewestReversesListOrderForEqualTimesWhenAlreadyInOrder) {
    add(log(), "x", 1);
    add(log(), "y", 1);
    add(log(), "z", 2);
    // A stable sort by falling time alone would give z, x, y; equal times must be reversed too.
    EXPECT_EQ(codes(EntrySort::newest), (std::vector<std::string>{"z", "y", "x"}));
    EXPECT_EQ(codes(EntrySort::oldest), (std::vector<std::string>{"x", "y", "z"}));
}

TEST_F(QueryTest, CodesCompareByCanonicalForm) {
    add(log(), "e\xCC\x81", 1).note = "decomposed";
    add(log(), "\xC3\xA9", 1).note = "composed";
    add(log(), "f", 1);
    add(log(), "z", 1);
    // By raw bytes the decomposed form starts with e and would sort before f. Compared as U+00E9,
    // both forms come after z and tie, and their stored bytes are returned unchanged.
    EXPECT_EQ(codes(EntrySort::codeAscending),
              (std::vector<std::string>{"f", "z", "e\xCC\x81/decomposed", "\xC3\xA9/composed"}));
}

TEST_F(QueryTest, AppliesFilterAndSearchTogether) {
    add(log(), "AB-1", 1);
    add(log(), "CD-2", 2).note = "ab shelf";
    add(log(), "AB-3", 3).lastDelivery = Delivery{DeliveryState::rejected, {}, {}, "mac", 3};
    EntryFilter filter;
    filter.query = "  ab  ";
    EXPECT_EQ(codes(EntrySort::oldest, filter), (std::vector<std::string>{"AB-1", "CD-2/ab shelf", "AB-3"}));
    filter.notTypedOnly = true;
    // AB-1 and CD-2 have no delivery, and this filter passes over such entries.
    EXPECT_EQ(codes(EntrySort::oldest, filter), (std::vector<std::string>{"AB-3"}));
    filter.query = " \n ";
    filter.notTypedOnly = false;
    filter.unsentOnly = true;
    // The blank query narrows nothing; AB-3 drops out because it has a delivery, though a rejected
    // one.
    EXPECT_EQ(codes(EntrySort::oldest, filter), (std::vector<std::string>{"AB-1", "CD-2/ab shelf"}));
    EXPECT_TRUE(library.queryEntries(testId(999), {}, EntrySort::oldest).empty());
}

TEST_F(QueryTest, StatsCountEntriesDeliveriesAndChecklistStanding) {
    add(log(), "A", 1, 1).lastDelivery = Delivery{DeliveryState::queued, {}, {}, "mac", 1};
    add(log(), "B", 1, 3).lastDelivery = Delivery{DeliveryState::rejected, {}, {}, "mac", 1};
    add(log(), " B ", 1, 2).lastDelivery = Delivery{DeliveryState::typed, {}, {}, "mac", 1};
    // Quantities add up to 1 + 3 + 2 = 6, and the distinct codes are 2 because " B " and "B" share
    // a key.
    EXPECT_EQ(library.stats(log()), (ListStats{3, 6, 2, 1, 1, 0, 0, 0, 0}));

    ScanList check = library.createChecklist(
        "C", std::vector<std::pair<std::string, std::int64_t>>{{"P", 5}, {"Q", 1}, {"R", 2}}, 0);
    std::vector<ScanEntry> items = library.entriesInList(check.id);
    // items holds copies, so changes must reach the stored entries through the index. P ends at 2
    // of 5, Q at 3 of 1, R at 1 with nothing expected.
    library.entries[library.index.entryPosition.at(items[0].id)].quantity = 2;
    library.entries[library.index.entryPosition.at(items[1].id)].quantity = 3;
    library.entries[library.index.entryPosition.at(items[2].id)].expectedQuantity.reset();
    library.entries[library.index.entryPosition.at(items[2].id)].quantity = 1;
    EXPECT_EQ(library.stats(check.id), (ListStats{3, 6, 3, 0, 0, 6, 3, 1, 1}));
    EXPECT_EQ(library.stats(testId(999)), ListStats{});
}

} // namespace
} // namespace vantorel
