/*
 * Pins the JSON text that StateDocument writes and what it accepts back, for the whole persisted
 * state and for the single-line records of journaled entries and owed CSV rows. Expected texts are
 * spelled out byte by byte, so a change in key order, spacing or escaping shows up as a failure.
 * Most tests walk a table of cases, building documents by appending raw JSON to a valid prefix so
 * that a case can bring in one deviation at a time. Whole-state decoding throws on a malformed
 * entry, while a journal line drops damaged row data and keeps its entry. The round-trip tests
 * join both directions by feeding encoder output to the decoder.
 */
#include "app/history/StateDocument.h"

#include "HistoryFixtures.h"
#include "core/base/DecodingError.h"
#include "core/base/TimeZone.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {
namespace {

using testing::bareEntry;
using testing::fullEntry;

// Swaps the first occurrence only. The searched text must be present: otherwise find returns npos
// and replace throws std::out_of_range, which fails the test instead of passing an unchanged
// document on.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

// A document of one entry with the required keys but "quantity" and "date", then `entryKeys`.
std::string documentWithEntry(const std::string& entryKeys, const std::string& topLevelExtra = "") {
    // Both arguments are pasted in verbatim, so each must be empty or start with its own comma, as
    // in ,"quantity":1. The id is in lower case, which lets the first accepted case show that
    // reading does not depend on the case of a UUID.
    return R"({"version":1,"log":[{"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f",)"
           R"("scanId":"0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9","deviceId":"3fa2c19e0b7d4411",)"
           R"("deviceName":"P","code":"C","symbology":"qr","isBatch":false,"result":"typed")" +
           entryKeys + "}]" + topLevelExtra + "}";
}

// Keys come out in alphabetical order at each level, without whitespace, and an optional that is
// not set leaves out its key rather than writing null.
TEST(StateDocument, WritesTheExactCompactForm) {
    // A default state already carries version 1, and its empty log is still written because the
    // decoder refuses a document without one.
    EXPECT_EQ(StateDocument::encode(PersistedState{}), R"({"log":[],"version":1})");

    PersistedState state;
    state.log.push_back(bareEntry());
    EXPECT_EQ(
        StateDocument::encode(state),
        R"({"log":[{"code":"4006381333931","date":"2026-03-05T09:26:53.120Z","deviceId":"3fa2c19e0b7d4411",)"
        R"("deviceName":"Anna's phone","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","isBatch":false,)"
        R"("quantity":1,"result":"typed","scanId":"0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9",)"
        R"("symbology":"ean13"}],"version":1})");

    // Overwrites the only entry, so the log still has one element, now with the optional keys
    // filled.
    state.log[0] = fullEntry();
    // The counts are given in the order typed, notTyped, rejected, so 3, 2, 1 appears in the text
    // as notTyped 2, rejected 1, typed 3 once the keys are sorted.
    state.totals = DailyTotals{"2026-03-05", 3, 2, 1};
    state.removalsDelivered = std::vector<std::string>{"3fa2c19e0b7d4411", "00000000000000ff"};
    // The version is written as the state holds it; encoding does not raise it to the current one.
    state.version = 0;
    EXPECT_EQ(
        StateDocument::encode(state),
        R"({"log":[{"code":"4006381333931","date":"2026-03-05T09:26:53.120Z","detail":"line\nbreak",)"
        R"("deviceId":"3fa2c19e0b7d4411","deviceName":"Anna's phone","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F",)"
        R"("isBatch":true,"listName":"Stock\/Front","note":{"interrupted":{"after":12}},"quantity":1,)"
        R"("reason":"blockedApp","result":"logged","scanId":"0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9",)"
        R"("symbology":"ean13","targetApp":"Text Editor"}],)"
        R"("removalsDelivered":["3fa2c19e0b7d4411","00000000000000ff"],)"
        R"("totals":{"day":"2026-03-05","notTyped":2,"rejected":1,"typed":3},"version":0})");
}

TEST(StateDocument, EscapesStringsLikeThePlatformWriter) {
    struct Case {
        std::string text;
        std::string written;
    };
    // The slash is escaped, while DEL and U+2028 pass through raw. The string with NUL needs its
    // explicit length, or it would end at the first byte. The split literals stop the hex escapes
    // from swallowing the following b, which is itself a hex digit. An encoded surrogate, ED A0
    // 80, is no valid UTF-8 and yields one U+FFFD for each of its three bytes.
    const std::vector<Case> cases{
        {"a/b", R"("a\/b")"},
        {"quote \" backslash \\", R"("quote \" backslash \\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"Grüße 😀 \u2028", "\"Grüße 😀 \u2028\""},
        // Bytes that are no UTF-8 would make the whole file unreadable; they become U+FFFD.
        {"a\xff"
         "b\xc3",
         "\"a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD\""},
        {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const Case& c : cases) {
        PersistedState state;
        // The removals list serves as the carrier because its strings reach the output with
        // nothing around them but the brackets and quotes.
        state.removalsDelivered = std::vector<std::string>{c.text};
        EXPECT_EQ(StateDocument::encode(state),
                  R"({"log":[],"removalsDelivered":[)" + c.written + R"(],"version":1})")
            << c.written;
    }
}

// A note without data still gets an empty object as its value, so it has the same shape as
// interrupted, which holds its count there.
TEST(StateDocument, NotesWriteTheirCaseNameOverAnObject) {
    PersistedState state;
    state.log.push_back(bareEntry());
    state.log[0].note = LogNote::ownApp();
    EXPECT_NE(StateDocument::encode(state).find(R"("note":{"ownApp":{}})"), std::string::npos);
}

TEST(StateDocument, DatesCarryMillisecondsAndZ) {
    struct Case {
        double date;
        const char* text;
    };
    // Times are cut down to the millisecond, not rounded: 0.0019 s past the second prints as .001.
    // One millisecond before the epoch must borrow from the second and print as .999 of the
    // previous day. Values beyond the four-digit years are clamped to the last millisecond of 9999
    // or the first of year 1, so the text keeps its fixed width.
    const std::vector<Case> cases{
        {0, "1970-01-01T00:00:00.000Z"},
        {-0.001, "1969-12-31T23:59:59.999Z"},
        {1772702813.0019, "2026-03-05T09:26:53.001Z"},
        {1e300, "9999-12-31T23:59:59.999Z"},
        {-1e300, "0001-01-01T00:00:00.000Z"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StateDocument::dateText(c.date), c.text);
    }
}

TEST(StateDocument, ReadsDatesWithOrWithoutFractionInUtcOrAnOffset) {
    struct Case {
        const char* text;
        std::optional<double> date;
    };
    // A fraction may have one to nine digits and is cut to milliseconds, so .123999999 reads as
    // .123; ten digits or a bare point are refused. An offset is subtracted: 10:26:53+01:00 and
    // 04:56:53-04:30 both mean 09:26:53 UTC. The zone is mandatory, its colon too, and T and Z
    // must be capitals. Calendar limits are checked as well: 29 February passes in 2024 but not in
    // 2025, and hour 24 and second 60 fail.
    const std::vector<Case> cases{
        {"2026-03-05T09:26:53Z", 1772702813.0},
        {"2026-03-05T09:26:53.1Z", 1772702813.1},
        {"2026-03-05T09:26:53.120Z", 1772702813.12},
        {"2026-03-05T09:26:53.123999999Z", 1772702813.123},
        {"2026-03-05T10:26:53.120+01:00", 1772702813.12},
        {"2026-03-05T04:56:53.120-04:30", 1772702813.12},
        {"1969-12-31T23:59:59.999Z", -0.001},
        {"2024-02-29T00:00:00Z", 1709164800.0},
        {"2026-03-05T09:26:53.1234567890Z", std::nullopt},
        {"2026-03-05T09:26:53.Z", std::nullopt},
        {"2026-03-05T09:26:53", std::nullopt},
        {"2026-03-05 09:26:53Z", std::nullopt},
        {"2026-03-05t09:26:53z", std::nullopt},
        {"2026-03-05T09:26:53+0100", std::nullopt},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2026-13-01T00:00:00Z", std::nullopt},
        {"2026-03-05T24:00:00Z", std::nullopt},
        {"2026-03-05T09:26:60Z", std::nullopt},
        {"2026-03-05T09:26:53ZZ", std::nullopt},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // The doubles are compared without tolerance, so the parser must arrive at the very value
        // the compiler gives the decimal literal, such as 1772702813.12.
        EXPECT_EQ(StateDocument::parseDate(c.text), c.date) << c.text;
    }
}

TEST(StateDocument, AcceptsWhatThePlatformReaderAccepts) {
    struct Case {
        const char* name;
        std::string document;
        std::function<void(const PersistedState&)> check;
    };
    // Leniency ends at the edges shown here: null counts as absent for optional keys, unknown keys
    // are skipped at each level tested, and an unknown key inside a note does not count towards
    // its single case name. With duplicate keys the last one decides, so version 5 followed by 1
    // is not taken for a newer document.
    const std::vector<Case> cases{
        {"minimal, lower-case UUID, optional keys absent",
         documentWithEntry(R"(,"quantity":1,"date":"2026-03-05T09:26:53Z")"),
         [](const PersistedState& s) {
             // Guards the indexing below. A failed ASSERT returns only from this lambda, not from
             // the test that calls it.
             ASSERT_EQ(s.log.size(), 1u);
             // The document has this id in lower case; description gives it in capitals.
             EXPECT_EQ(s.log[0].id.description(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
             EXPECT_FALSE(s.log[0].listName || s.log[0].reason || s.log[0].detail || s.log[0].note);
             EXPECT_FALSE(s.totals || s.removalsDelivered);
         }},
        {"null optional values are absent",
         documentWithEntry(
             R"(,"quantity":1,"date":"2026-03-05T09:26:53Z","listName":null,"note":null,"reason":null)",
             R"(,"totals":null,"removalsDelivered":null)"),
         [](const PersistedState& s) { EXPECT_FALSE(s.log[0].listName || s.log[0].note || s.totals); }},
        {"version 0 and unknown keys", R"({"version":0,"log":[],"future":{"x":[1]}})",
         [](const PersistedState& s) { EXPECT_EQ(StateDocument::encode(s), R"({"log":[],"version":0})"); }},
        {"negative version", R"({"version":-3,"log":[]})",
         [](const PersistedState& s) { EXPECT_EQ(s.version, -3); }},
        {"empty removals list stays a list", R"({"version":1,"log":[],"removalsDelivered":[]})",
         [](const PersistedState& s) {
             // An empty list and an absent one are different states, so the key must come back out
             // even with nothing in it.
             EXPECT_EQ(StateDocument::encode(s), R"({"log":[],"removalsDelivered":[],"version":1})");
         }},
        {"a note key beside one case name",
         documentWithEntry(R"(,"quantity":1,"date":"2026-03-05T09:26:53Z","note":{"x":1,"ownApp":{"y":2}})"),
         [](const PersistedState& s) { EXPECT_EQ(s.log[0].note, LogNote::ownApp()); }},
        {"escaped slash",
         documentWithEntry(R"(,"quantity":1,"date":"2026-03-05T09:26:53Z","listName":"a\/b")"),
         [](const PersistedState& s) { EXPECT_EQ(s.log[0].listName, "a/b"); }},
        {"duplicate keys: the last wins", R"({"version":5,"log":[],"version":1})",
         [](const PersistedState& s) { EXPECT_EQ(s.version, 1); }},
        {"largest quantity",
         documentWithEntry(R"(,"quantity":9223372036854775807,"date":"2026-03-05T09:26:53Z")"),
         [](const PersistedState& s) { EXPECT_EQ(s.log[0].quantity, INT64_MAX); }},
        {"totals",
         R"({"version":1,"log":[],"totals":{"day":"2026-03-05","typed":1,"notTyped":2,"rejected":3,"x":0}})",
         [](const PersistedState& s) {
             // The extra parentheses keep the macro from splitting the braced values at their
             // commas.
             EXPECT_EQ(s.totals, (DailyTotals{"2026-03-05", 1, 2, 3}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PersistedState state;
        // The state is declared outside so that it outlives the macro's block. A case that fails
        // to decode ends the whole test, leaving the later cases unrun.
        ASSERT_NO_THROW(state = StateDocument::decode(c.document));
        c.check(state);
    }
}

TEST(StateDocument, RefusesWhatThePlatformReaderRefuses) {
    // Begins with a comma so that it can follow the key under test. With the date supplied, the
    // entry lacks nothing but what the case leaves out or spoils.
    const std::string date = R"(,"date":"2026-03-05T09:26:53Z")";
    struct Case {
        const char* name;
        std::string document;
        std::string description; // empty: not checked
    };
    // Text that is not JSON at all, including bad UTF-8 and trailing characters, gives one common
    // message. Integers are judged by their spelling: 1.0 and 1e0 are refused although they equal
    // 1. The quantity 9223372036854775808 is one more than the largest accepted. A note with two
    // known case names and a note with none fail with the same message, since exactly one is
    // expected.
    const std::vector<Case> cases{
        {"empty", "", "The given data was not valid JSON."},
        {"not JSON", "{\"version\":1,", "The given data was not valid JSON."},
        {"invalid UTF-8", "{\"version\":1,\"log\":[],\"x\":\"\xff\"}", "The given data was not valid JSON."},
        {"top level array", "[]", ""},
        {"no version", R"({"log":[]})", ""},
        {"version as text", R"({"version":"1","log":[]})", ""},
        {"version with a fraction", R"({"version":1.0,"log":[]})", ""},
        {"version as exponent", R"({"version":1e0,"log":[]})", ""},
        {"no log", R"({"version":1})", ""},
        {"null log", R"({"version":1,"log":null})", ""},
        {"quantity beyond 64 bits", documentWithEntry(R"(,"quantity":9223372036854775808)" + date), ""},
        {"quantity with fraction", documentWithEntry(R"(,"quantity":1.5)" + date), ""},
        {"quantity as bool", documentWithEntry(R"(,"quantity":true)" + date), ""},
        {"missing quantity", documentWithEntry(date), ""},
        {"bad UUID", R"({"version":1,"log":[{"id":"nope"}]})", ""},
        {"date as number", documentWithEntry(R"(,"quantity":1,"date":0)"), ""},
        {"date no date", documentWithEntry(R"(,"quantity":1,"date":"yesterday")"), "Invalid date yesterday"},
        {"unknown result",
         replaced(documentWithEntry(R"(,"quantity":1)" + date), R"("typed")", R"("skipped")"), ""},
        {"unknown reason", documentWithEntry(R"(,"quantity":1,"reason":"bored")" + date), ""},
        {"two note cases", documentWithEntry(R"(,"quantity":1,"note":{"ownApp":{},"appSwitched":{}})" + date),
         "Invalid number of keys found, expected one."},
        {"no note case", documentWithEntry(R"(,"quantity":1,"note":{"other":{}})" + date),
         "Invalid number of keys found, expected one."},
        {"note case not an object", documentWithEntry(R"(,"quantity":1,"note":{"ownApp":true})" + date), ""},
        {"interrupted without after", documentWithEntry(R"(,"quantity":1,"note":{"interrupted":{}})" + date),
         ""},
        {"totals missing a count", R"({"version":1,"log":[],"totals":{"day":"d","typed":1,"notTyped":2}})",
         ""},
        {"removals with null", R"({"version":1,"log":[],"removalsDelivered":[null]})", ""},
        {"removals with a number", R"({"version":1,"log":[],"removalsDelivered":[1]})", ""},
        {"trailing garbage", R"({"version":1,"log":[]} x)", "The given data was not valid JSON."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A try block instead of EXPECT_THROW, because the message of the caught error is compared
        // too.
        try {
            StateDocument::decode(c.document);
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const DecodingError& error) {
            if (!c.description.empty()) {
                EXPECT_EQ(error.description(), c.description);
            }
        }
    }
    // Refused too, but as a document from a newer app.
    EXPECT_THROW(StateDocument::decode(R"({"version":2,"log":[]})"), UnsupportedStateVersion);
}

TEST(StateDocument, RoundTripsEveryField) {
    PersistedState state;
    state.record(fullEntry(), TimeZone::utc());
    // These are the notes without data. The one with data, interrupted, comes in through fullEntry
    // above.
    const std::vector<LogNote> notes{
        LogNote::pastedForInputMethod(), LogNote::blockedList(),   LogNote::notAllowed(),
        LogNote::focusElsewhere(),       LogNote::ownApp(),        LogNote::appSwitched(),
        LogNote::receiverStopped(),      LogNote::desktopStopped()};
    // Counts from 1, so the list is indexed with kind - 1 and the quantities run from -1 to -8,
    // none of them zero.
    for (int kind = 1; kind <= static_cast<int>(notes.size()); ++kind) {
        // Steps of 1.7 ms are finer than the three decimals a written date has, so the equality
        // check below holds only if that finer part no longer counts by then.
        LogEntry entry = testing::bareEntry(testing::sampleDate + kind * 0.0017);
        // The fixtures share one fixed id; without a fresh one the entries could not be told apart
        // by it.
        entry.id = Uuid::random();
        entry.note = notes[static_cast<std::size_t>(kind - 1)];
        // Combines a control character, a slash, quotes, and characters of two and four UTF-8
        // bytes in one string.
        entry.code = "\x01weird/\"code\"\u00e9\U0001F600";
        entry.quantity = -kind;
        state.record(entry, TimeZone::utc());
    }
    state.setRemovalDelivered(true, "00000000000000ff");
    const std::string text = StateDocument::encode(state);
    const PersistedState read = StateDocument::decode(text);
    EXPECT_EQ(read, state);
    // Encoding again also catches a field that was lost in reading but that the equality operator
    // might not compare.
    EXPECT_EQ(StateDocument::encode(read), text);
}

// A journal line carries its entry's CSV row; damage to that part never costs the entry.
TEST(StateDocument, JournalLinesCarryTheirRowsPlaceAndSurviveItsDamage) {
    const LogEntry entry = fullEntry();
    // The row text has quotes and a CRLF, which must be escaped for the journal line to stay a
    // single line.
    const CSVRowPlace place{"/home/anna/Scan logs/scans-2026-03.csv", 1234,
                            "2026-03-05T10:26:53+01:00,\"a,b\"\r\n", std::nullopt};
    CSVRowPlace checked = place;
    // The check value needs more than the 53 bits a double holds exactly, so it would come back
    // changed if it passed through one.
    checked.before = CSVRowCheck{230, 0x0123456789abcdefULL};
    CSVRowPlace nowhere = place;
    // Without an offset the row has a target file and a text but no position in it yet.
    nowhere.offset.reset();
    CSVRowPlace unsynced = checked;
    unsynced.syncFailed = true;
    const std::string bare = StateDocument::encodeEntry(entry);
    // Drops the closing brace, so that a case can append a hand-written csvRow key and close the
    // object itself.
    const std::string head = bare.substr(0, bare.size() - 1);
    struct Case {
        const char* name;
        std::string line;
        JournaledEntry read;
    };
    // The flag after the entry separates two kinds of missing row: true with no place means the
    // line states that no row is owed, false means it says nothing usable. A csvRow of the wrong
    // type, with a relative file, a negative offset or no text counts as nothing usable. A bad
    // check costs only the check, and the place stays. A path that is not UTF-8 is left out
    // instead of being patched with U+FFFD, which would name a different file.
    const std::vector<Case> cases{
        {"a place, as an older app wrote it",
         StateDocument::encodeJournalLine(entry, place),
         {entry, true, place}},
        {"a place with what the file held before it",
         StateDocument::encodeJournalLine(entry, checked),
         {entry, true, checked}},
        {"a place whose file failed a sync",
         StateDocument::encodeJournalLine(entry, unsynced),
         {entry, true, unsynced}},
        {"a row written nowhere yet",
         StateDocument::encodeJournalLine(entry, nowhere),
         {entry, true, nowhere}},
        {"a row to look for first",
         StateDocument::encodeJournalLine(entry, nowhere, true),
         {entry, true, nowhere, true}},
        {"a damaged check: read as an older app's place",
         head + R"(,"csvRow":{"file":"/home/anna/Scan logs/scans-2026-03.csv","offset":1234,"text":)" +
             R"("2026-03-05T10:26:53+01:00,\"a,b\"\r\n","checkFrom":230,"check":"xyz"}})",
         {entry, true, place}},
        {"no row owed", StateDocument::encodeJournalLine(entry, std::nullopt), {entry, true, std::nullopt}},
        {"an older app's line", bare, {entry, false, std::nullopt}},
        {"a path that is not UTF-8: left out",
         StateDocument::encodeJournalLine(entry, CSVRowPlace{"/tmp/\xff.csv", 0, "row\r\n", std::nullopt}),
         {entry, false, std::nullopt}},
        {"a number", head + R"(,"csvRow":5})", {entry, false, std::nullopt}},
        {"a relative file",
         head + R"(,"csvRow":{"file":"scans.csv","offset":3,"text":"r\n"}})",
         {entry, false, std::nullopt}},
        {"a negative offset",
         head + R"(,"csvRow":{"file":"/s.csv","offset":-3,"text":"r\n"}})",
         {entry, false, std::nullopt}},
        {"no text", head + R"(,"csvRow":{"file":"/s.csv","offset":3}})", {entry, false, std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournaledEntry read;
        ASSERT_NO_THROW(read = StateDocument::decodeJournalLine(c.line)) << c.line;
        EXPECT_EQ(read, c.read);
        // Both the row's CRLF and the line break in the entry's detail could split the record if
        // written raw.
        EXPECT_EQ(c.line.find('\n'), std::string::npos) << "one line";
    }
    // The tolerance covers the row part only: a line without the entry's own keys still throws.
    EXPECT_THROW(StateDocument::decodeJournalLine(R"({"csvRow":null})"), DecodingError);
}

// A row owed by an entry the history holds keeps only what the row needs.
TEST(StateDocument, OwedRowsRoundTripWithOnlyWhatTheRowNeeds) {
    // Parsing gives an optional that is dereferenced unchecked, so the literal must stay a valid
    // UUID.
    const OwedRow placed{*Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"),
                         CSVRowPlace{"/srv/scans/scans-2026-03.csv", 88, "2026-03-05T10:26:53+01:00,x\r\n",
                                     CSVRowCheck{0, 42}},
                         false};
    OwedRow unsynced = placed;
    unsynced.row.syncFailed = true;
    OwedRow nowhere = placed;
    // The check describes what the file held before the row's position, so it is cleared together
    // with the offset.
    nowhere.row.offset.reset();
    nowhere.row.before.reset();
    nowhere.lookFirst = true;
    for (const OwedRow& owed : {placed, unsynced, nowhere}) {
        const std::optional<std::string> line = StateDocument::encodeOwedRow(owed);
        // Encoding can yield nothing, so this must stop the test before the line is dereferenced
        // below.
        ASSERT_TRUE(line);
        EXPECT_EQ(StateDocument::decodeOwedRow(*line), owed);
        EXPECT_EQ(line->find("Anna"), std::string::npos);
    }
    // Where a journal line leaves out such a path and still saves its entry, an owed row has
    // nothing worth keeping without its file, so no line is produced.
    EXPECT_EQ(
        StateDocument::encodeOwedRow(OwedRow{placed.id, CSVRowPlace{"/\xff.csv", 0, "r\r\n", std::nullopt}}),
        std::nullopt);
    // Here the row is the whole point of the record, so a missing row, a bad id or a relative file
    // throws, although a journal line would survive the first and the last.
    for (const char* damaged :
         {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"})",
          R"({"id":"nope","csvRow":{"file":"/s.csv","text":"r\n"}})",
          R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","csvRow":{"file":"s.csv","text":"r"}})"}) {
        EXPECT_THROW(StateDocument::decodeOwedRow(damaged), DecodingError) << damaged;
    }
}

} // namespace
} // namespace vantorel
