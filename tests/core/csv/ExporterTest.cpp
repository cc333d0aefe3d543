/*
 * Exports scan entries as CSV or plain text and checks the bytes, together with the timestamps,
 * the file names and the JSON form of the options. The exporter orders entries by scan time, picks
 * columns by list kind and options, and asks two callbacks for the wording of the status and check
 * columns. The helpers here fix those callbacks and the default headers, so a test passes in
 * little more than entries, kind and options.
 */
#include "core/csv/Exporter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantorel {
namespace {

// 2025-01-02 03:04:05 UTC.
constexpr double jan2 = 1735787045.0;
// The UTF-8 bytes of U+FEFF, which CSV output starts with while includeBOM is on.
const std::string bom = "\xEF\xBB\xBF";

// Builds an EAN-13 entry with a fresh id, so two entries with the same code are still separate
// records. Leaving out the expected quantity makes the entry an extra in a check list.
ScanEntry entry(std::string code, double scannedAt, std::int64_t quantity = 1,
                std::optional<std::int64_t> expected = std::nullopt, std::string note = "") {
    ScanEntry e;
    e.id = Uuid::random();
    e.code = std::move(code);
    e.symbology = Symbology::ean13;
    e.scannedAt = scannedAt;
    e.quantity = quantity;
    e.expectedQuantity = expected;
    e.note = std::move(note);
    return e;
}

// The angle brackets prove that the Check column holds the callback's text and not the raw status
// name.
std::string checkWord(ChecklistStatus status) {
    return "<" + std::string(rawValue(status)) + ">";
}
std::string statusWord(const ScanEntry& e) {
    return "status of " + e.code;
}

std::string exportCSV(const std::vector<ScanEntry>& entries, ListKind kind, const ExportOptions& options,
                      const TimeZone& zone = TimeZone::utc()) {
    return Exporter::exportEntries(entries, kind, ExportFormat::csv, options, ExportHeaders{}, statusWord,
                                   checkWord, zone);
}

// Default options ask for titles and a byte order mark, but the text format writes neither.
std::string exportText(const std::vector<ScanEntry>& entries, ListKind kind) {
    return Exporter::exportEntries(entries, kind, ExportFormat::txt, ExportOptions{}, ExportHeaders{},
                                   statusWord, checkWord, TimeZone::utc());
}

// Expected and Check appear together, and they need both a check list and includeExpected. Status
// depends on its own option. Code has no switch and stays even when all the others are off.
TEST(Exporter, ColumnsFollowTheListKindAndOptions) {
    ExportOptions defaults;
    ExportOptions noExpected;
    noExpected.includeExpected = false;
    ExportOptions everything;
    everything.includeStatus = true;
    // The values go in the order header, timestamp, symbology, quantity, note, status, expected,
    // mark, so here just the title line is on.
    ExportOptions bare{true, false, false, false, false, false, false, false};
    struct Case {
        ListKind kind;
        ExportOptions options;
        std::string titles;
    } cases[] = {
        {ListKind::log, defaults, "Code,Type,Quantity,Scanned At,Note"},
        {ListKind::count, defaults, "Code,Type,Quantity,Scanned At,Note"},
        {ListKind::check, defaults, "Code,Type,Quantity,Expected,Check,Scanned At,Note"},
        {ListKind::check, noExpected, "Code,Type,Quantity,Scanned At,Note"},
        {ListKind::check, everything, "Code,Type,Quantity,Expected,Check,Scanned At,Note,Status"},
        {ListKind::count, everything, "Code,Type,Quantity,Scanned At,Note,Status"},
        {ListKind::check, bare, "Code"},
    };
    for (const Case& c : cases) {
        // The entry list is empty and the mark is off, so the output is the title line alone.
        ExportOptions withoutMark = c.options;
        withoutMark.includeBOM = false;
        EXPECT_EQ(exportCSV({}, c.kind, withoutMark), c.titles + "\r\n") << c.titles;
    }

    ExportHeaders translated{"Kode",
                             "Typ",
                             "Menge",
                             "Soll",
                             "Pr\xC3\xBC"
                             "fung",
                             "Zeit",
                             "=Notiz",
                             "Stand"};
    // Translated titles replace the defaults one for one and are guarded as data is, so =Notiz
    // gains an apostrophe.
    everything.includeBOM = false;
    EXPECT_EQ(Exporter::exportEntries({}, ListKind::check, ExportFormat::csv, everything, translated,
                                      statusWord, checkWord, TimeZone::utc()),
              "Kode,Typ,Menge,Soll,Pr\xC3\xBC"
              "fung,Zeit,'=Notiz,Stand\r\n");
}

// The check word compares scanned with expected: 0 of 3 is missing, 2 of 3 partial, 3 of 3 found,
// 4 of 3 over, and no expectation is extra. A quantity of -2 also counts as missing, and the
// formula guard writes it as '-2. B-1 has quantity zero and therefore a blank time, while E-4
// keeps its time.
TEST(Exporter, WritesCheckListRowsOldestFirst) {
    std::vector<ScanEntry> entries = {
        entry("4006381333931", jan2 + 30, 3, 3, "shelf, top"),
        entry("=1+2", jan2 + 10, 4, 3),
        entry("B-1", jan2, 0, 3), // listed, not scanned yet
        entry("C-2", jan2 + 20, 2, 3),
        entry("D-3", jan2 + 20, 1), // an extra, same date as C-2: keeps its place after it
        entry("E-4", jan2 + 40, -2, 1),
    };
    // These indexes refer to the input order; the export puts entry 0 next to last.
    entries[0].symbology = Symbology::qr;
    entries[5].symbology = Symbology::unknown;
    ExportOptions options;
    options.includeStatus = true;
    EXPECT_EQ(exportCSV(entries, ListKind::check, options),
              bom + "Code,Type,Quantity,Expected,Check,Scanned At,Note,Status\r\n"
                    "B-1,EAN-13,0,3,<missing>,,,status of B-1\r\n"
                    "'=1+2,EAN-13,4,3,<over>,2025-01-02T03:04:15+00:00,,status of =1+2\r\n"
                    "C-2,EAN-13,2,3,<partial>,2025-01-02T03:04:25+00:00,,status of C-2\r\n"
                    "D-3,EAN-13,1,,<extra>,2025-01-02T03:04:25+00:00,,status of D-3\r\n"
                    "4006381333931,QR Code,3,3,<found>,2025-01-02T03:04:35+00:00,\"shelf, top\",status of "
                    "4006381333931\r\n"
                    "E-4,Unknown,'-2,1,<missing>,2025-01-02T03:04:45+00:00,,status of E-4\r\n");

    // Only a check list leaves the time of a zero quantity blank.
    EXPECT_EQ(exportCSV({entry("B-1", jan2, 0, 3)}, ListKind::count,
                        ExportOptions{false, true, false, false, false, false, true, false}),
              "B-1,2025-01-02T03:04:05+00:00\r\n");
}

// The entries are passed newest first, so the recorded calls also show that rows are handled after
// sorting: a, then b. Within a row the check word is asked for before the status, in column order.
TEST(Exporter, CallsBackOncePerRowOnlyForColumnsThatAreOn) {
    std::vector<ScanEntry> entries = {entry("b", jan2 + 1, 1, 1), entry("a", jan2, 0, 2)};
    std::vector<std::string> calls;
    Exporter::StatusText status = [&](const ScanEntry& e) {
        calls.push_back("status " + e.code);
        return std::string();
    };
    Exporter::ChecklistText check = [&](ChecklistStatus s) {
        calls.push_back("check " + std::string(rawValue(s)));
        return std::string();
    };
    ExportOptions options;
    options.includeStatus = true;
    Exporter::exportEntries(entries, ListKind::check, ExportFormat::csv, options, {}, status, check,
                            TimeZone::utc());
    EXPECT_EQ(calls, (std::vector<std::string>{"check missing", "status a", "check found", "status b"}));

    // Neither export may use a callback: a count list with default options has no Check or Status
    // column, and the text format has no columns, even with includeStatus on.
    calls.clear();
    Exporter::exportEntries(entries, ListKind::count, ExportFormat::csv, ExportOptions{}, {}, status, check,
                            TimeZone::utc());
    Exporter::exportEntries(entries, ListKind::check, ExportFormat::txt, options, {}, status, check,
                            TimeZone::utc());
    EXPECT_TRUE(calls.empty());
}

TEST(Exporter, EmptyListsGiveTitlesMarkOrNothing) {
    ExportOptions options;
    // The switches go off one after the other, and the first result is the mark alone because the
    // titles are already off.
    options.includeHeader = false;
    EXPECT_EQ(exportCSV({}, ListKind::log, options), bom);
    options.includeBOM = false;
    EXPECT_EQ(exportCSV({}, ListKind::log, options), "");
    EXPECT_EQ(exportCSV({}, ListKind::log, ExportOptions{}), bom + "Code,Type,Quantity,Scanned At,Note\r\n");
    EXPECT_EQ(exportText({}, ListKind::log), "");
}

// The clock time moves by the full offset, but the printed offset drops its seconds: -90 seconds
// gives 03:02:35 with -00:01. Fractions of a second are cut off, not rounded. 19800 seconds are
// 5:30 hours, so 03:04:05 becomes 08:34:05.
TEST(Exporter, TimestampsCarryTheZoneOffset) {
    struct Case {
        double date;
        TimeZone zone;
        std::string text;
    } cases[] = {
        {jan2, TimeZone::fixedOffset(19800), "2025-01-02T08:34:05+05:30"},
        {jan2, TimeZone::fixedOffset(-18000), "2025-01-01T22:04:05-05:00"},
        {jan2, TimeZone::utc(), "2025-01-02T03:04:05+00:00"},
        {jan2 + 0.75, TimeZone::utc(), "2025-01-02T03:04:05+00:00"},
        {jan2, TimeZone::fixedOffset(-30), "2025-01-02T03:03:35+00:00"}, // under a minute west: "+"
        {jan2, TimeZone::fixedOffset(-90), "2025-01-02T03:02:35-00:01"},
        {jan2, TimeZone::fixedOffset(45900), "2025-01-02T15:49:05+12:45"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Exporter::timestampText(c.date, c.zone), c.text);
    }
    // The lookup can come back empty, for instance on a system without zone data, and these checks
    // are then skipped.
    if (auto newYork = TimeZone::named("America/New_York")) {
        EXPECT_EQ(Exporter::timestampText(jan2, *newYork), "2025-01-01T22:04:05-05:00");
        // 180 days later summer time applies, so the offset has to be worked out for the date
        // itself: -04:00 instead of -05:00.
        EXPECT_EQ(Exporter::timestampText(jan2 + 180 * 86400, *newYork), "2025-06-30T23:04:05-04:00");
    }
}

// Sorting comes before duplicates are dropped, so the earliest entry wins and is written in its
// own spelling: the decomposed form from second 2, not the composed one from second 5. A CR LF
// pair becomes one space, but LF CR becomes two. Tabs stay, and an empty code still takes a line.
TEST(Exporter, TextFormatWritesEachCodeOnceExceptInLogs) {
    std::vector<ScanEntry> entries = {
        entry("caf\xC3\xA9", jan2 + 5),  entry("X", jan2 + 1),
        entry("cafe\xCC\x81", jan2 + 2), // canonically equal to the first, and earlier
        entry("A\r\nB", jan2 + 3),       entry("X", jan2 + 4),
        entry("tab\there\n", jan2 + 6),  entry("", jan2 + 7),
        entry("\n\rC", jan2 + 8),
    };
    EXPECT_EQ(exportText(entries, ListKind::count), "X\ncafe\xCC\x81\nA B\ntab\there \n\n  C\n");
    // Count and check lists share the rule of one line per code; a log keeps repeats.
    EXPECT_EQ(exportText(entries, ListKind::check), exportText(entries, ListKind::count));
    EXPECT_EQ(exportText(entries, ListKind::log),
              "X\ncafe\xCC\x81\nA B\nX\ncaf\xC3\xA9\ntab\there \n\n  C\n");

    // Equal dates keep their input order.
    EXPECT_EQ(exportText({entry("2", jan2), entry("1", jan2), entry("3", jan2)}, ListKind::log), "2\n1\n3\n");
}

// Forbidden characters are removed without a replacement, so "v1.2/3" becomes "v1.23". Runs of
// white space shrink to one space, and leading dots and spaces go. The name is cut to 60
// characters and then trimmed again, which is why 59 x and a space end as 59 x. Composing comes
// before the cut: 58 x, e with its accent and z are 61 scalars but 60 characters, and fit. If
// nothing remains, a fixed name is used.
TEST(Exporter, BuildsFileNames) {
    const std::string grin = "\xF0\x9F\x98\x80"; // four bytes
    std::string sixtyGrins;
    for (int i = 0; i < 60; ++i) {
        sixtyGrins += grin;
    }
    struct Case {
        std::string listName;
        std::string baseName;
    } cases[] = {
        {"Stock", "Stock"},
        {"/\\:*?\"<>|", "Vantorel"},
        {" .. / . ", "Vantorel"},
        {"", "Vantorel"},
        {"..Stock   take  2", "Stock take 2"},
        {"a / b", "a b"},
        {"a\xC2\xA0\xE2\x80\x83"
         "b",
         "a b"},
        {"v1.2/3", "v1.23"},
        {". .x", "x"},
        {"\xE2\x80\x8BHidden\xE2\x80\x8B", "Hidden"},
        {std::string(80, 'a'), std::string(60, 'a')},
        {std::string(59, 'x') + " " + std::string(20, 'y'), std::string(59, 'x')},
        {std::string(58, 'x') + "e\xCC\x81" + "z", std::string(58, 'x') + "\xC3\xA9" + "z"},
        // 60 characters of 240 bytes leave no room for the stamp in a 255-byte file name.
        {sixtyGrins, sixtyGrins.substr(0, 59 * 4)},
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",
         "\xF0\x9F\x91\xA8\xF0\x9F\x91\xA9"}, // ZWJ is sanitised away
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Exporter::fileBaseName(c.listName), c.baseName) << c.listName;
    }
    // The stamp shows local time in the given zone: 03:04 UTC is 05:04 two hours east, and 22:04
    // on the previous day five hours west.
    EXPECT_EQ(Exporter::fileName("Stock: Hall 2", ExportFormat::csv, jan2, TimeZone::fixedOffset(7200)),
              "Stock Hall 2-20250102-0504.csv");
    EXPECT_EQ(Exporter::fileName("", ExportFormat::txt, jan2, TimeZone::fixedOffset(-18000)),
              "Vantorel-20250101-2204.txt");
    // 59 characters of four bytes make 236, and the stamp with its extension adds 18, giving 254.
    // A sixtieth character would make 258, over the limit of 255.
    EXPECT_EQ(Exporter::fileName(sixtyGrins, ExportFormat::csv, jan2, TimeZone::utc()).size(), 236u + 18u);
}

TEST(Exporter, OptionsReadEachKeyLeniently) {
    using nlohmann::json;
    // A missing key keeps the default of its own field, which is true for all but includeStatus.
    EXPECT_EQ(json::object().get<ExportOptions>(), ExportOptions{});
    // All defaults but one are true, so reading every key as false shows that seven of them are
    // really read. The mixed case below covers includeStatus by setting it to true.
    ExportOptions allOff{false, false, false, false, false, false, false, false};
    json off = json::parse(R"({"includeHeader":false,"includeTimestamp":false,"includeSymbology":false,
        "includeQuantity":false,"includeNote":false,"includeStatus":false,"includeExpected":false,"includeBOM":false})");
    EXPECT_EQ(off.get<ExportOptions>(), allOff);
    // ordered_json keeps insertion order, so this also fixes the order in which the keys are
    // written.
    EXPECT_EQ(
        nlohmann::ordered_json(ExportOptions{}).dump(),
        R"({"includeHeader":true,"includeTimestamp":true,"includeSymbology":true,"includeQuantity":true,)"
        R"("includeNote":true,"includeStatus":false,"includeExpected":true,"includeBOM":true})");

    ExportOptions expected;
    expected.includeStatus = true;
    expected.includeNote = false;
    // A value of the wrong type counts as missing: null, "false" and 0 all leave their option at
    // true.
    json mixed = json::parse(R"({"includeHeader":null,"includeBOM":"false","includeTimestamp":0,
        "includeStatus":true,"includeNote":false,"unknown":1})");
    EXPECT_EQ(mixed.get<ExportOptions>(), expected);
    for (const char* text : {"[]", "null", "true", "\"csv\""}) {
        EXPECT_ANY_THROW(json::parse(text).get<ExportOptions>()) << text;
    }

    EXPECT_EQ(json("txt").get<ExportFormat>(), ExportFormat::txt);
    EXPECT_EQ(json(ExportFormat::csv).dump(), "\"csv\"");
    // Unlike the options, the format is read strictly: other letter case, an unknown name or a
    // number throws.
    for (const char* text : {"\"CSV\"", "\"xlsx\"", "1"}) {
        EXPECT_ANY_THROW(json::parse(text).get<ExportFormat>()) << text;
    }
}

} // namespace
} // namespace vantorel
