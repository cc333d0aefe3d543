/*
 * Exercises the outbox of a library in memory, with no store involved. Items enter through live
 * sending, sending a whole list or resending, each taking the next seq, and leave the queued state
 * through an answer or by being given up. The tests follow what this does to the item, to the
 * lastDelivery of its entry, to nextSeq and to the index. Several end with brokenInvariant, to
 * show that the index kept up along the way matches a rebuild.
 */
#include "LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using testing::brokenInvariant;
using testing::FakeWorld;
using testing::testId;

class OutboxTest : public ::testing::Test {
  protected:
    // Comes before the library, whose clock and id functions point back at this object.
    FakeWorld world;
    ScanLibrary library{"Scans", world.now, world.environment()};
    Uuid log() const { return library.lists[0].id; }

    // Hands back the id and not the entry, since an id stays good while the entries grow.
    Uuid add(const Uuid& list, const std::string& code) {
        return library.addScan(code, Symbology::qr, list, DuplicatePolicy::allow, world.now).entry.id;
    }
    // Looks the position up anew on each call. A reference kept from an earlier call may dangle
    // once another entry is added, and an unknown id throws.
    const ScanEntry& entry(const Uuid& id) { return library.entries.at(library.index.entryPosition.at(id)); }
};

TEST_F(OutboxTest, LiveSendingIsForLogEntriesNotAlreadyWaiting) {
    const Uuid a = add(log(), "A");
    ScanList count = library.createList("C", ListKind::count, 0);
    const Uuid counted = add(count.id, "X");
    // Comparing with a full copy shows that a refused sending uses up no seq and leaves no trace
    // on the entry.
    const ScanLibrary unchanged = library;
    EXPECT_EQ(library.enqueueLive(counted, "mac", world.now), std::nullopt);
    EXPECT_EQ(library.enqueueLive(testId(999), "mac", world.now), std::nullopt);
    EXPECT_EQ(library, unchanged);

    std::optional<OutboxItem> first = library.enqueueLive(a, "mac", world.now);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->seq, 1);
    EXPECT_EQ(first->quantity, 1);
    EXPECT_EQ(first->origin, OutboxOrigin::live);
    EXPECT_EQ(first->listName, "Scans");
    EXPECT_EQ(entry(a).lastDelivery, (Delivery{DeliveryState::queued, {}, {}, "mac", world.now}));
    // Waiting is judged per computer: "a" is refused for "mac" while its item is queued but
    // accepted for "pc", which takes seq 2. Once the first item is answered, "mac" is open again
    // and gets seq 3.
    EXPECT_EQ(library.enqueueLive(a, "mac", world.now), std::nullopt);
    ASSERT_TRUE(library.enqueueLive(a, "pc", world.now));
    library.updateOutboxItem(first->id, DeliveryState::typed, std::nullopt, std::nullopt, world.now);
    std::optional<OutboxItem> again = library.enqueueLive(a, "mac", world.now);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->seq, 3);
    EXPECT_EQ(library.nextSeq, 4);
    EXPECT_EQ(brokenInvariant(library), "");
}

TEST_F(OutboxTest, ListSendingTakesConsecutiveSeqsAndSendsCountsOrSingleScans) {
    ScanList check = library.createChecklist(
        "C", std::vector<std::pair<std::string, std::int64_t>>{{"A", 3}, {"B", 1}, {"Z", 2}}, 0);
    // A is scanned twice, Z once and B not at all. The scanned number is what gets sent, so A goes
    // with 2 and not the expected 3, and B is left out.
    add(check.id, "A");
    add(check.id, "A");
    add(check.id, "Z");
    add(log(), "L");
    add(log(), "L");
    library.nextSeq = 40;

    std::vector<OutboxItem> sent = library.enqueueList(check.id, "mac", 7);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, "A");
    EXPECT_EQ(sent[0].quantity, 2);
    EXPECT_EQ(sent[0].seq, 40);
    EXPECT_EQ(sent[1].code, "Z");
    EXPECT_EQ(sent[1].seq, 41);
    EXPECT_EQ(library.nextSeq, 42);
    EXPECT_EQ(library.list(check.id)->lastSentAt, 7);

    // Both entries are still queued for "mac", so nothing is sent, and an empty sending must leave
    // lastSentAt and nextSeq alone.
    EXPECT_TRUE(library.enqueueList(check.id, "mac", 8).empty());
    EXPECT_EQ(library.list(check.id)->lastSentAt, 7);
    EXPECT_EQ(library.nextSeq, 42);

    // In a log list the two scans of L are separate entries, so they become two items of quantity
    // 1.
    std::vector<OutboxItem> logged = library.enqueueList(log(), "mac", 9);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].quantity, 1);
    EXPECT_EQ(logged[1].quantity, 1);
    EXPECT_EQ(brokenInvariant(library), "");
}

TEST_F(OutboxTest, ResendGoesInEntryOrderWhateverTheSetOrder) {
    std::vector<Uuid> ids;
    for (int i = 0; i < 8; ++i) {
        ids.push_back(add(log(), "C" + std::to_string(i)));
    }
    // The ids come out of order and one is unknown. The unknown one is skipped, and seqs follow
    // the order of the entries.
    std::vector<OutboxItem> sent = library.resend({ids[7], ids[2], ids[5], testId(999)}, "mac", world.now);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].entryId, ids[2]);
    EXPECT_EQ(sent[1].entryId, ids[5]);
    EXPECT_EQ(sent[2].entryId, ids[7]);
    EXPECT_LT(sent[0].seq, sent[1].seq);
    EXPECT_LT(sent[1].seq, sent[2].seq);
    EXPECT_EQ(sent[0].origin, OutboxOrigin::resend);
    // The item from the resend above is still queued for "mac", so even an explicit resend adds no
    // second one.
    EXPECT_TRUE(library.resend({ids[2]}, "mac", world.now).empty());
}

TEST_F(OutboxTest, OnlyTheNewestItemOfAnEntrySetsItsLastDelivery) {
    const Uuid a = add(log(), "A");
    // The two computers differ, so both sendings are accepted and neither optional is empty.
    OutboxItem older = *library.enqueueLive(a, "mac", world.now);
    OutboxItem newer = *library.enqueueLive(a, "pc", world.now);
    const ScanLibrary before = library;
    // Setting an item back to queued changes nothing, and neither does an unknown id, so the
    // message and the time 99 must not show up anywhere.
    library.updateOutboxItem(newer.id, DeliveryState::queued, "x", std::nullopt, 99);
    library.updateOutboxItem(testId(999), DeliveryState::typed, "x", std::nullopt, 99);
    EXPECT_EQ(library, before);

    library.updateOutboxItem(older.id, DeliveryState::rejected, "blocked", "rule", 50);
    EXPECT_EQ(library.outbox[0].state, DeliveryState::rejected);
    EXPECT_EQ(library.outbox[0].updatedAt, 50);
    // The late answer is stored on the older item, but the entry keeps showing the newer one,
    // which is still queued.
    EXPECT_EQ(entry(a).lastDelivery->state, DeliveryState::queued);
    library.updateOutboxItem(newer.id, DeliveryState::logged, "later", "d", 60);
    EXPECT_EQ(entry(a).lastDelivery, (Delivery{DeliveryState::logged, "later", "d", "pc", 60}));

    // An item that already has an answer may get another. It was counted as resolved before, so
    // the count stays at 2.
    library.updateOutboxItem(newer.id, DeliveryState::duplicate, std::nullopt, std::nullopt, 70);
    EXPECT_EQ(library.index.resolvedOutboxCount, 2);
    EXPECT_EQ(entry(a).lastDelivery->state, DeliveryState::duplicate);
    EXPECT_EQ(brokenInvariant(library), "");
}

TEST_F(OutboxTest, PruningPastElevenHundredKeepsTheNewestThousandAndEveryQueuedItem) {
    std::vector<Uuid> entries;
    for (int i = 0; i < 1110; ++i) {
        entries.push_back(add(log(), "C" + std::to_string(i)));
    }
    std::vector<OutboxItem> items = library.enqueueList(log(), "mac", world.now);
    ASSERT_EQ(items.size(), 1110u);
    // Items 50, 150 and so on to 1050 are skipped, 11 in all, which leaves 1089 resolved. The ten
    // below bring that to 1099, and item 50 makes it 1100, the most that is kept without pruning.
    for (int i = 0; i < 1100; ++i) {
        if (i % 100 != 50) { // a few stay queued among the oldest
            library.updateOutboxItem(items[i].id, DeliveryState::typed, std::nullopt, std::nullopt,
                                     world.now);
        }
    }
    for (int i = 1100; i < 1110; ++i) {
        library.updateOutboxItem(items[i].id, DeliveryState::typed, std::nullopt, std::nullopt, world.now);
    }
    library.updateOutboxItem(items[50].id, DeliveryState::logged, std::nullopt, std::nullopt, world.now);
    EXPECT_EQ(library.index.resolvedOutboxCount, 1100);
    EXPECT_EQ(library.outbox.size(), 1110u);

    // 1101 resolved: the 101 oldest resolved (items 0 to 100) go, queued ones among them stay.
    library.updateOutboxItem(items[150].id, DeliveryState::logged, std::nullopt, std::nullopt, world.now);
    EXPECT_EQ(library.index.resolvedOutboxCount, 1000);
    // 1110 items less the 101 pruned. Of the 11 skipped at first, 50 and 150 have been answered
    // since, so 9 are still queued.
    EXPECT_EQ(library.outbox.size(), 1009u);
    EXPECT_FALSE(library.outboxPosition(items[100].id));
    EXPECT_TRUE(library.outboxPosition(items[101].id));
    EXPECT_TRUE(library.outboxPosition(items[150].id));
    std::size_t queued = 0;
    for (const OutboxItem& item : library.outbox) {
        queued += item.isResolved() ? 0 : 1;
    }
    EXPECT_EQ(queued, 9u);
    // Age goes by place in the outbox and not by time of answer: item 50 was answered next to last
    // and is pruned all the same, while item 150 stays.
    EXPECT_EQ(library.outbox.front().id, items[101].id);
    EXPECT_EQ(brokenInvariant(library), "");
    // Pruning does not rewrite history on the entries.
    EXPECT_EQ(entry(entries[0]).lastDelivery->state, DeliveryState::typed);
}

TEST_F(OutboxTest, GivingUpMarksQueuedItemsOfOneOrEveryComputer) {
    const Uuid a = add(log(), "A");
    const Uuid b = add(log(), "B");
    library.enqueueLive(a, "mac", world.now);
    library.enqueueLive(b, "pc", world.now);
    // markQueuedNotSent is given no time, so the updatedAt checked below has to come from the
    // library's own clock.
    world.now += 9;
    library.markQueuedNotSent(std::string("mac"));
    EXPECT_EQ(library.outbox[0].state, DeliveryState::notSent);
    EXPECT_EQ(library.outbox[0].updatedAt, world.now);
    EXPECT_EQ(library.outbox[1].state, DeliveryState::queued);
    EXPECT_EQ(entry(a).lastDelivery->state, DeliveryState::notSent);
    EXPECT_EQ(library.queuedItems("pc").size(), 1u);
    library.markQueuedNotSent(std::nullopt);
    EXPECT_TRUE(library.queuedItems("pc").empty());
    EXPECT_EQ(library.index.resolvedOutboxCount, 2);
    EXPECT_EQ(brokenInvariant(library), "");
}

TEST_F(OutboxTest, UnsentChangesCompareTheLastChangeWithTheLastSending) {
    EXPECT_FALSE(library.hasUnsentChanges(log()));
    add(log(), "A");
    library.enqueueList(log(), "mac", world.now);
    EXPECT_FALSE(library.hasUnsentChanges(log()));
    // The clock must move here. The first scan and the sending share one time, and a change at the
    // very moment of sending does not count as unsent.
    world.now += 1;
    add(log(), "B");
    EXPECT_TRUE(library.hasUnsentChanges(log()));
    EXPECT_FALSE(library.hasUnsentChanges(testId(999)));
}

TEST(OutboxPosition, FindsItemsAmongEqualSeqsFromStoredData) {
    ScanLibrary library;
    library.lists = {ScanList{testId(1), "L", ListKind::log, 0, 0, false, std::nullopt, 0}};
    for (std::uint64_t i = 0; i < 6; ++i) {
        OutboxItem item;
        item.id = testId(100 + i);
        // Halving gives the seqs 0, 0, 1, 1, 2, 2. A search that stopped at the first item with
        // the right seq would return position 0 for both of the first two ids.
        item.seq = static_cast<std::int64_t>(i / 2);
        item.state = DeliveryState::typed;
        library.outbox.push_back(item);
    }
    library.repairAfterLoad();
    // Rebuilt after the repair, so that the index describes the outbox as the repair leaves it.
    library.rebuildIndex();
    for (std::uint64_t i = 0; i < 6; ++i) {
        EXPECT_EQ(library.outboxPosition(testId(100 + i)), i);
    }
    EXPECT_EQ(library.outboxPosition(testId(99)), std::nullopt);
}

} // namespace
} // namespace vantorel
