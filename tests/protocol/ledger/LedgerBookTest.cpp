#include "protocol/ledger/LedgerBook.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace vantorel {
namespace {

Uuid id(std::uint32_t n) {
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 4; ++i) {
        bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    return Uuid(bytes);
}

const ScanDecision typed{AckResult::typed};
const ScanDecision paused{AckResult::rejected, AckReason::paused, "paused by the user"};

// The live ids of one device, oldest first.
std::vector<Uuid> liveIds(const LedgerBook& book, const std::string& device) {
    std::vector<Uuid> ids;
    for (const LedgerBook::Entry& entry : book.snapshotEntries()) {
        if (entry.deviceKey == device) {
            ids.push_back(entry.scanId);
        }
    }
    return ids;
}

TEST(LedgerBook, CapacityBelowOneKeepsOneDecision) {
    for (std::int64_t capacity : {0, -7}) {
        LedgerBook book(capacity);
        EXPECT_EQ(book.capacityPerDevice(), 1);
        book.record("d", id(1), typed);
        book.record("d", id(2), paused);
        EXPECT_EQ(book.lookup("d", id(1)), std::nullopt);
        EXPECT_EQ(book.lookup("d", id(2)), paused);
    }
}

TEST(LedgerBook, EvictsTheOldestAndReplacesInPlace) {
    const Uuid a = id(0xA), b = id(0xB), c = id(0xC), d = id(0xD), e = id(0xE);
    LedgerBook book(3);
    for (const Uuid& scan : {a, b, c, d}) {
        book.record("phone", scan, typed);
    }
    EXPECT_EQ(liveIds(book, "phone"), (std::vector<Uuid>{b, c, d}));
    EXPECT_EQ(book.lookup("phone", a), std::nullopt);

    // An evicted id comes back as new and pushes out the oldest.
    book.record("phone", a, typed);
    EXPECT_EQ(liveIds(book, "phone"), (std::vector<Uuid>{c, d, a}));

    // A live id takes the new decision but keeps its age: it is still the next to go.
    book.record("phone", c, paused);
    EXPECT_EQ(book.lookup("phone", c), paused);
    EXPECT_EQ(liveIds(book, "phone"), (std::vector<Uuid>{c, d, a}));
    book.record("phone", e, typed);
    EXPECT_EQ(liveIds(book, "phone"), (std::vector<Uuid>{d, a, e}));

    // Devices have rings of their own.
    book.record("other", b, paused);
    EXPECT_EQ(book.lookup("other", b), paused);
    EXPECT_EQ(book.lookup("phone", b), std::nullopt);
}

TEST(LedgerBook, ForgetRemovesOneDeviceOnly) {
    LedgerBook book(10);
    book.record("a", id(1), typed);
    book.record("a", id(2), typed);
    book.record("b", id(1), paused);
    book.forget("a");
    book.forget("never seen");
    EXPECT_EQ(book.lookup("a", id(1)), std::nullopt);
    EXPECT_EQ(book.lookup("a", id(2)), std::nullopt);
    EXPECT_EQ(book.orderExtent("a"), std::nullopt);
    EXPECT_EQ(book.lookup("b", id(1)), paused);

    // A forgotten device starts again from nothing.
    book.record("a", id(2), paused);
    EXPECT_EQ(liveIds(book, "a"), std::vector<Uuid>{id(2)});
}

// The notes of one device, as compaction writes them.
std::vector<std::pair<std::string, Uuid>> handOvers(const LedgerBook& book) {
    std::vector<std::pair<std::string, Uuid>> notes;
    book.forEachHandOver(
        [&](const std::string& device, const Uuid& scan) { notes.emplace_back(device, scan); });
    return notes;
}

TEST(LedgerBook, HandOverNotesStandUntilSettledAndAreBoundedPerDevice) {
    LedgerBook book(2);
    book.record("a", id(1), typed);
    book.noteHandOver("a", id(1)); // decided already: no note
    book.noteHandOver("b", id(7));
    book.noteHandOver("a", id(2));
    book.noteHandOver("a", id(3));
    book.noteHandOver("a", id(3));
    EXPECT_FALSE(book.handedOver("a", id(1)));
    EXPECT_EQ(handOvers(book),
              (std::vector<std::pair<std::string, Uuid>>{{"a", id(2)}, {"a", id(3)}, {"b", id(7)}}));
    // Notes do not count as decisions.
    EXPECT_EQ(book.size(), 1u);

    book.noteHandOver("a", id(4)); // evicts the oldest note of "a"
    book.record("a", id(3), paused);
    book.withdrawHandOver("b", id(7));
    EXPECT_EQ(handOvers(book), (std::vector<std::pair<std::string, Uuid>>{{"a", id(4)}}));
    book.forget("a");
    EXPECT_FALSE(book.handedOver("a", id(4)));
}

// The dead front of the order array goes once more than 1024 dead ids make up over half of it.
TEST(LedgerBook, TrimsTheOrderArrayOnlyWhenMostOfItIsDead) {
    struct Case {
        std::int64_t capacity;
        std::uint32_t recorded;
        LedgerBook::OrderExtent extent;
    } cases[] = {
        {5000, 5000 + 1025, {1025, 6025}}, // 1025 evictions, but the live part is larger
        {1000, 1000 + 1024, {1024, 2024}}, // not yet 1025 dead ids
        {1000, 1000 + 1025, {0, 1000}},    // trimmed at the 1025th eviction
        {1000, 1000 + 1026, {1, 1001}},
    };
    for (const Case& c : cases) {
        LedgerBook book(c.capacity);
        for (std::uint32_t n = 0; n < c.recorded; ++n) {
            book.record("d", id(n), typed);
        }
        EXPECT_EQ(book.orderExtent("d"), c.extent) << c.capacity << " " << c.recorded;
        std::uint32_t oldest = c.recorded - static_cast<std::uint32_t>(c.capacity);
        EXPECT_EQ(book.lookup("d", id(oldest - 1)), std::nullopt);
        EXPECT_EQ(book.lookup("d", id(oldest)), typed);
        EXPECT_EQ(book.lookup("d", id(c.recorded - 1)), typed);
        EXPECT_EQ(liveIds(book, "d").size(), static_cast<std::size_t>(c.capacity));
        EXPECT_EQ(liveIds(book, "d").front(), id(oldest));
    }
}

TEST(LedgerBook, SnapshotListsDevicesInKeyOrderOldestFirstAndReplays) {
    EXPECT_TRUE(LedgerBook(5).snapshotEntries().empty());

    LedgerBook book(3);
    book.record("b", id(1), typed);
    book.record("a", id(2), typed);
    book.record("a", id(3), paused);
    book.record("b", id(4), paused);
    book.record("a", id(5), typed);
    book.record("a", id(6), typed); // evicts a/2
    book.record("a", id(3), typed); // replaced, keeps its age
    const std::vector<LedgerBook::Entry> expected = {
        {"a", id(3), typed}, {"a", id(5), typed},  {"a", id(6), typed},
        {"b", id(1), typed}, {"b", id(4), paused},
    };
    EXPECT_EQ(book.snapshotEntries(), expected);

    LedgerBook replayed(3);
    for (const LedgerBook::Entry& entry : expected) {
        replayed.record(entry.deviceKey, entry.scanId, entry.decision);
    }
    EXPECT_EQ(replayed.snapshotEntries(), expected);
    // Same ages: the next new id of "a" evicts a/3 in both.
    book.record("a", id(7), typed);
    replayed.record("a", id(7), typed);
    EXPECT_EQ(replayed.snapshotEntries(), book.snapshotEntries());
    EXPECT_EQ(book.lookup("a", id(3)), std::nullopt);
}

// Random changes against a plain model (a queue of live ids per device), with few ids so that
// the same ids come back often after their eviction and the table's probe runs get long.
TEST(LedgerBook, MatchesAPlainModelOverRandomChanges) {
    std::mt19937 random(11);
    for (std::int64_t capacity : {1, 7, 40, 300}) {
        LedgerBook book(capacity);
        std::map<std::string, std::deque<std::pair<Uuid, ScanDecision>>> model;
        std::uniform_int_distribution<std::uint32_t> pick(0, static_cast<std::uint32_t>(capacity) * 3);
        for (int step = 0; step < 20000; ++step) {
            std::string device = std::string(1, static_cast<char>('a' + random() % 3));
            if (random() % 500 == 0) {
                book.forget(device);
                model.erase(device);
                continue;
            }
            Uuid scan = id(pick(random) * 0x10001u);
            ScanDecision decision{AckResult::logged, std::nullopt, std::to_string(step)};
            book.record(device, scan, decision);
            auto& live = model[device];
            auto found = std::find_if(live.begin(), live.end(),
                                      [&](const auto& entry) { return entry.first == scan; });
            if (found != live.end()) {
                found->second = decision;
            } else {
                live.emplace_back(scan, decision);
                if (live.size() > static_cast<std::size_t>(capacity)) {
                    live.pop_front();
                }
            }
        }
        std::vector<LedgerBook::Entry> expected;
        for (const auto& [device, live] : model) {
            for (const auto& [scan, decision] : live) {
                expected.push_back({device, scan, decision});
            }
        }
        EXPECT_EQ(book.snapshotEntries(), expected) << capacity;
        for (std::uint32_t n = 0; n <= static_cast<std::uint32_t>(capacity) * 3; ++n) {
            for (const auto& [device, live] : model) {
                auto found = std::find_if(live.begin(), live.end(),
                                          [&](const auto& entry) { return entry.first == id(n * 0x10001u); });
                std::optional<ScanDecision> decision;
                if (found != live.end()) {
                    decision = found->second;
                }
                ASSERT_EQ(book.lookup(device, id(n * 0x10001u)), decision)
                    << capacity << " " << device << " " << n;
            }
        }
    }
}

} // namespace
} // namespace vantorel
