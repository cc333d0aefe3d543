/*
 * Pins down the text that the store writes and what it accepts back: file names, outbox items,
 * journal batches and the index, list and outbox files. Most tests encode a value, compare its
 * keys or exact text, and decode it again; others feed in damaged input. The journal tests check
 * that decoding stops at the first bad line and reports how far the data was good. The last test
 * covers the fingerprints that tell which outbox items changed since they were stored.
 */
#include "LibraryTestSupport.h"

#include "core/base/DecodingError.h"
#include "core/library/JournalDecoding.h"
#include "core/library/OutboxFingerprint.h"
#include "core/library/StoreRecords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantorel {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::testId;

// Stored times count from this value: a createdAt of reference + 5.5 is written as 5.5.
constexpr double reference = 978307200.0;

// An item whose optional fields keep their defaults. The tests set single fields on copies of it
// to see which keys appear.
OutboxItem plainItem() {
    OutboxItem item;
    item.id = testId(1);
    item.entryId = testId(2);
    item.computerId = "mac";
    item.seq = 3;
    item.origin = OutboxOrigin::live;
    item.code = "A/1";
    item.symbology = Symbology::qr;
    item.quantity = 1;
    item.createdAt = reference + 5.5;
    // Equal times let the encoder leave out "u"; a later updatedAt brings the key back.
    item.updatedAt = item.createdAt;
    return item;
}

// The order is meaningful because ordered_json keeps keys as they were inserted, while plain json
// sorts them.
std::vector<std::string> keysOf(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

// Each prefix goes with one extension only, so "outbox-12.jsonl" is refused. Leading zeros are
// accepted and 007 reads as 7. INT64_MAX is the largest generation; one more gives no value
// instead of wrapping round.
TEST(OutboxFileName, ReadsTheGenerationOfBothKinds) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> generation;
    } cases[] = {
        {"outbox-12.json", 12},
        {"journal-12.jsonl", 12},
        {"outbox-007.json", 7},
        {"outbox-9223372036854775807.json", INT64_MAX},
        {"outbox-9223372036854775808.json", std::nullopt},
        {"outbox-12.jsonl", std::nullopt},
        {"journal-12.json", std::nullopt},
        {"outbox-.json", std::nullopt},
        {"outbox--1.json", std::nullopt},
        {"outbox-+1.json", std::nullopt},
        {"outbox-1a.json", std::nullopt},
        {"outbox- 1.json", std::nullopt},
        {"index.json", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outboxFileName(c.name), c.generation) << c.name;
    }
}

TEST(StoredItem, LeavesOutDefaultsAndReadsThemBack) {
    ordered_json plain = encodeStoredItem(plainItem());
    // The state "s" is written even for a queued item, whereas quantity 1, list name, reason,
    // detail and an unchanged update time are left out.
    EXPECT_EQ(keysOf(plain), (std::vector<std::string>{"i", "e", "c", "q", "o", "k", "y", "t", "s"}));
    EXPECT_EQ(encodeStoreJson(plain),
              R"({"i":"00000000-0000-4000-8000-000000000001","e":"00000000-0000-4000-8000-000000000002",)"
              R"("c":"mac","q":3,"o":"live","k":"A\/1","y":"qr","t":5.5,"s":"queued"})");

    // Moves each field that can be left out away from its default, so that "n", "l", "r", "d" and
    // "u" all appear.
    OutboxItem full = plainItem();
    full.quantity = 4;
    full.listName = "Shelf";
    full.state = DeliveryState::rejected;
    full.reason = "r";
    full.detail = "d";
    full.updatedAt = full.createdAt + 1;
    EXPECT_EQ(keysOf(encodeStoredItem(full)), (std::vector<std::string>{"i", "e", "c", "q", "o", "k", "y",
                                                                        "n", "l", "t", "s", "r", "d", "u"}));
    for (const OutboxItem& item : {plainItem(), full}) {
        EXPECT_EQ(decodeStoredItem(json::parse(encodeStoreJson(encodeStoredItem(item)))), item);
    }
    // "q" has no default to fall back on, unlike "n", so an item without it must be refused.
    json missing = json::parse(encodeStoreJson(plain));
    missing.erase("q");
    EXPECT_THROW(decodeStoredItem(missing), DecodingError);
}

TEST(JournalBatchCoding, WritesOnlyWhatItCarries) {
    JournalBatch empty{7, {}, {}, {}, {}};
    EXPECT_EQ(encodeStoreJson(empty), R"({"n":7})");
    EXPECT_EQ(json::parse(R"({"n":7})").get<JournalBatch>(), empty);
    // The long name is not an alias: "n" is missing here, and that alone makes the batch invalid.
    EXPECT_THROW((void)json::parse(R"({"nextSeq":7})").get<JournalBatch>(), DecodingError);

    // Fills every part of a batch. One delivery record carries a delivery and the other has none,
    // since the two are encoded differently.
    JournalBatch full{
        9,
        {plainItem()},
        {ItemUpdate{testId(1), DeliveryState::typed, "ok", std::nullopt, reference + 2}},
        {testId(5)},
        {DeliveryRecord{testId(2), testId(8), Delivery{DeliveryState::typed, {}, {}, "mac", reference}},
         DeliveryRecord{testId(3), testId(8), std::nullopt}}};
    ordered_json encoded = full;
    EXPECT_EQ(keysOf(encoded), (std::vector<std::string>{"n", "a", "u", "x", "d"}));
    // A record without a delivery has only its two ids. The key is absent, not null.
    EXPECT_EQ(keysOf(encoded["d"][1]), (std::vector<std::string>{"e", "f"}));
    EXPECT_EQ(json::parse(encodeStoreJson(encoded)).get<JournalBatch>(), full);
}

TEST(StoreFiles, RoundTripAndRequireEveryKey) {
    ScanList list{testId(1), "L", ListKind::check, reference, reference + 1, false, std::nullopt, 2};
    ScanEntry entry;
    entry.id = testId(2);
    entry.listId = list.id;
    entry.code = "C";
    entry.quantity = 1;
    IndexFile index{1, 4, 12, {list}};
    ListFile listFile{1, list.id, 2, testId(9), {entry}};
    OutboxFile outbox{1, 4, {plainItem()}};

    IndexFile indexBack = json::parse(encodeStoreJson(index)).get<IndexFile>();
    EXPECT_EQ(indexBack.generation, 4);
    EXPECT_EQ(indexBack.nextSeq, 12);
    EXPECT_EQ(indexBack.lists, index.lists);
    ListFile listBack = json::parse(encodeStoreJson(listFile)).get<ListFile>();
    EXPECT_EQ(listBack.token, testId(9));
    EXPECT_EQ(listBack.entries, listFile.entries);
    EXPECT_EQ(json::parse(encodeStoreJson(outbox)).get<OutboxFile>().items, outbox.items);

    struct Case {
        // The three file types have no common base, so each case brings its own decoder and one
        // loop can serve them all.
        ordered_json encoded;
        std::function<void(const json&)> decode;
    } files[] = {
        {index, [](const json& j) { (void)j.get<IndexFile>(); }},
        {listFile, [](const json& j) { (void)j.get<ListFile>(); }},
        {outbox, [](const json& j) { (void)j.get<OutboxFile>(); }},
    };
    for (const Case& file : files) {
        // Each key is tried twice, once absent and once null. Both must end in DecodingError, so
        // callers need to handle only that type and none of the JSON library's own.
        for (const std::string& key : keysOf(file.encoded)) {
            json missing = json::parse(file.encoded.dump());
            missing.erase(key);
            EXPECT_THROW(file.decode(missing), DecodingError) << key;
            json null = json::parse(file.encoded.dump());
            null[key] = nullptr;
            EXPECT_THROW(file.decode(null), DecodingError) << key;
        }
    }
}

// encodeListFile writes its text straight from the entries, without building a JSON tree. This
// holds it to the same content as the tree encoder, so the two must be changed together.
TEST(ListFileText, WrittenDirectlyReadsLikeTheTreeCodersText) {
    ScanEntry plain;
    plain.id = testId(2);
    plain.listId = testId(1);
    plain.code = "4006381333931";
    plain.symbology = Symbology::ean13;
    // reference + 0.1 has no exact double, so both writers must give digits that read back to the
    // same number.
    plain.scannedAt = reference + 0.1;
    plain.quantity = 1;
    ScanEntry odd = plain;
    odd.id = testId(3);
    // Covers the characters that need care in JSON: quote, slash, backslash, line feed, a control
    // character, 0x7f, and a two-byte UTF-8 letter.
    odd.code = "q\"/\\\n\x01\x7f \xC3\xA9";
    // A time before the reference.
    odd.scannedAt = reference - 86400;
    odd.quantity = -3;
    odd.expectedQuantity = 4;
    odd.note = "n/\t";
    odd.isDuplicate = true;
    odd.lastDelivery = Delivery{DeliveryState::rejected, "r/", std::nullopt, "mac", reference + 1.5};
    odd.isChecklistEntry = true;
    const std::vector<ScanEntry> entries = {plain, odd};
    // The last argument gives positions in entries in the order to write them: {1, 0} puts odd
    // before plain, as in the tree below.
    const std::string direct = encodeListFile(testId(1), 7, testId(9), entries, {1, 0});
    // Looks at the raw text because a parser reads an escaped and a bare slash alike and would
    // hide the difference.
    for (std::size_t at = direct.find('/'); at != std::string::npos; at = direct.find('/', at + 1)) {
        EXPECT_EQ(direct[at - 1], '\\') << at;
    }
    ListFile tree{1, testId(1), 7, testId(9), {odd, plain}};
    // Compares parsed values, so the order of keys may differ between the two writers.
    EXPECT_EQ(json::parse(direct), json::parse(encodeStoreJson(tree)));
    EXPECT_EQ(json::parse(direct).get<ListFile>().entries, tree.entries);

    ScanEntry broken = plain;
    // 0xFF never occurs in UTF-8, and it must come back as the replacement character, EF BF BD.
    // The literal is split because "\xFFB" would take the B as another hex digit.
    broken.code = "A\xFF"
                  "B";
    ListFile read = json::parse(encodeListFile(testId(1), 0, testId(9), {broken}, {0})).get<ListFile>();
    EXPECT_EQ(read.entries[0].code, "A\xEF\xBF\xBD"
                                    "B");
}

// The line feed is part of the record: without it the decoder takes the line as unfinished.
std::string line(const JournalBatch& batch) {
    return encodeStoreJson(batch) + "\n";
}

// Sound lines after a bad one are dropped too: with a damaged second line only the first record is
// kept, though the third would decode.
TEST(JournalDecoder, KeepsTheLongestRunOfWholeSoundLines) {
    const std::string a = line({1, {plainItem()}, {}, {}, {}});
    const std::string b = line({2, {}, {}, {testId(1)}, {}});
    const std::string c = line({3, {}, {}, {}, {}});
    struct Case {
        const char* name;
        std::string data;
        std::size_t records;
        // The number of bytes up to and including the line feed of the last good line. It equals
        // the size of the data exactly when clean is true.
        std::size_t goodLength;
        bool clean;
    } cases[] = {
        {"empty", "", 0, 0, true},
        {"whole", a + b + c, 3, (a + b + c).size(), true},
        {"unfinished last line", a + b + c.substr(0, c.size() - 1), 2, (a + b).size(), false},
        {"damaged middle line", a + "{\"n\":2,\n" + c, 1, a.size(), false},
        {"empty line", a + "\n" + c, 1, a.size(), false},
        {"no line feed", "{\"n\":1}", 0, 0, false},
        {"two objects on one line", a + "{\"n\":2},{\"n\":3}\n", 1, a.size(), false},
        // Halves of a damaged record must not join across the line feed.
        {"split record",
         a + "{\"n\":2,\"x\":[\"00000000-0000-4000-8000-000000000001\"\n\"00000000-0000-4000-8000-"
             "000000000002\"]}\n",
         1, a.size(), false},
        {"unknown keys", "{\"n\":1,\"zz\":true}\n", 1, 18, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedJournal journal = decodeJournal(c.data);
        EXPECT_EQ(journal.records.size(), c.records);
        EXPECT_EQ(journal.goodLength, c.goodLength);
        EXPECT_EQ(journal.clean, c.clean);
    }
}

// Tries each possible cut and a flip at each byte. Losing records from the end is allowed; an
// altered or invented sequence number is not.
TEST(JournalDecoder, AnyTruncationOrFlippedByteKeepsAPrefixOfTheRecords) {
    const std::vector<JournalBatch> batches = {
        {1, {plainItem()}, {}, {}, {}},
        {2, {}, {ItemUpdate{testId(1), DeliveryState::typed, {}, {}, 3}}, {}, {}},
        {3, {}, {}, {testId(1)}, {}}};
    std::string data;
    std::vector<std::size_t> ends;
    for (const JournalBatch& batch : batches) {
        data += line(batch);
        // The offset just past each record's line feed, the points at which a cut loses nothing
        // but later records.
        ends.push_back(data.size());
    }
    for (std::size_t length = 0; length <= data.size(); ++length) {
        DecodedJournal journal = decodeJournal(std::string_view(data).substr(0, length));
        // A record counts as whole when its end is within the cut. With ends at 100, 180 and 240,
        // a cut at 200 leaves 2 records, a good length of 180 and an unclean journal; a cut at 180
        // is clean.
        std::size_t whole =
            std::count_if(ends.begin(), ends.end(), [&](std::size_t end) { return end <= length; });
        ASSERT_EQ(journal.records.size(), whole) << length;
        EXPECT_EQ(journal.goodLength, whole == 0 ? 0 : ends[whole - 1]) << length;
        EXPECT_EQ(journal.clean, journal.goodLength == length) << length;
        for (std::size_t i = 0; i < whole; ++i) {
            EXPECT_EQ(journal.records[i], batches[i]);
        }
    }
    for (std::size_t at = 0; at < data.size(); ++at) {
        std::string flipped = data;
        // Flips one bit: a letter changes case, a digit turns into a control character ('1'
        // becomes 0x11), and a line feed becomes '*', which joins two lines.
        flipped[at] = static_cast<char>(flipped[at] ^ 0x20);
        DecodedJournal journal = decodeJournal(flipped);
        ASSERT_LE(journal.records.size(), batches.size());
        for (std::size_t i = 0; i < journal.records.size(); ++i) {
            if (at >= ends[i] || journal.records[i] == batches[i]) {
                continue;
            }
            // A flip inside a record may still decode (e.g. a case change in a UUID), but it
            // must stay in its own line.
            EXPECT_EQ(journal.records[i].nextSeq, batches[i].nextSeq) << at;
        }
        EXPECT_EQ(journal.goodLength == flipped.size(), journal.clean);
    }
}

// Compares the current outbox with fingerprints taken earlier. Added and changed items come back
// whole, dropped ones as ids only.
TEST(OutboxDiffTest, FindsAddedChangedAndDroppedItems) {
    OutboxItem first = plainItem();
    OutboxItem second = plainItem();
    second.id = testId(7);
    second.seq = 4;
    std::vector<OutboxItem> outbox = {first, second};
    const OutboxFingerprints stored = outboxFingerprints(outbox);

    OutboxDiff same = diffOutbox(outbox, stored);
    EXPECT_TRUE(same.added.empty() && same.changed.empty() && same.dropped.empty());

    outbox[1].updatedAt += 1;
    // Has the same seq as first, so reporting it as added and first as dropped shows that items
    // are matched by id.
    OutboxItem third = plainItem();
    third.id = testId(8);
    outbox.push_back(third);
    // Moves second from position 1 to 0, which is why outbox[0] is the changed item expected
    // below.
    outbox.erase(outbox.begin());
    OutboxDiff diff = diffOutbox(outbox, stored);
    EXPECT_EQ(diff.added, std::vector<OutboxItem>{third});
    EXPECT_EQ(diff.changed, std::vector<OutboxItem>{outbox[0]});
    EXPECT_EQ(diff.dropped, std::vector<Uuid>{first.id});
}

} // namespace
} // namespace vantorel
