/*
 * Covers the CSV writer and reader: the apostrophe guard against formulas, field quoting, line and
 * document assembly, parsing, and the guess at the delimiter. The writer takes its delimiter from
 * CSVOptions, while parse receives nothing but the text and has to detect it. The last test joins
 * both halves by writing awkward rows and reading them back.
 */
#include "core/csv/CSV.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using Rows = std::vector<CSV::Row>;

// The parameter order differs from the member order: here the guard comes before the byte order
// mark, in CSVOptions the mark comes second and the guard last.
CSVOptions options(std::string delimiter = ",", bool guard = true, bool bom = false) {
    return CSVOptions{std::move(delimiter), bom, "\r\n", guard};
}

// Leading white space and invisible characters are skipped, and =, +, - or @ as the first visible
// character makes the field a formula. A leading tab or carriage return counts by itself, so "\tx"
// is a formula although x is harmless. Text with nothing visible in it is not.
TEST(CSV, GuardsFormulasBehindInvisibleCharacters) {
    struct Case {
        std::string text;
        bool formula;
    } cases[] = {
        {"=SUM(A1)", true},
        {"-5", true},
        {"+1", true},
        {"@cmd", true},
        {"\tx", true},
        {"\rx", true},
        {" =1", true},
        {"\xE2\x80\x8B+1", true},                 // zero-width space
        {"\xEF\xBB\xBF-2", true},                 // U+FEFF
        {"\xC2\xA0\xE2\x80\xA8\xC2\xAD=x", true}, // no-break space, line separator, soft hyphen
        {"\xEE\x80\x80=x", true},                 // private use
        {"\n=1", true},
        {"a=1", false},
        {"1-2", false},
        {"", false},
        {"   ", false},
        {"\xEF\xBC\x9D"
         "1",
         false}, // full-width equals sign is visible and no trigger
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSV::looksLikeFormula(c.text), c.formula) << c.text;
        std::string guarded = CSV::escapeField(c.text, options(",", true));
        std::string plain = CSV::escapeField(c.text, options(",", false));
        // No input holds an apostrophe of its own, so finding one proves that the guard added it.
        // The check searches the whole result because quoting may put a double quote in front. For
        // other text the guard must not change a byte.
        if (c.formula) {
            EXPECT_NE(guarded.find('\''), std::string::npos) << c.text;
        } else {
            EXPECT_EQ(guarded, plain) << c.text;
        }
        EXPECT_EQ(plain.find('\''), std::string::npos) << c.text;
    }
}

// The apostrophe goes in before quoting and so ends up inside the quotes: =a"b becomes "'=a""b". A
// double quote, a line break or a delimiter character makes the field quoted, and inner double
// quotes are doubled. Delimiters are compared by scalar, not by byte: U+20AD shares its first two
// bytes with the delimiter U+20AC and still stays unquoted.
TEST(CSV, EscapesFields) {
    struct Case {
        std::string field;
        std::string delimiter;
        bool guard;
        std::string written;
    } cases[] = {
        {"=SUM(A1)", ",", true, "'=SUM(A1)"},
        {"=SUM(A1)", ",", false, "=SUM(A1)"},
        {"\tx", ",", true, "\"'\tx\""},
        {"\tx", ",", false, "\"\tx\""},
        {"", ",", true, ""},
        {"plain", ",", true, "plain"},
        {"say \"hi\"", ",", true, "\"say \"\"hi\"\"\""},
        {"a\nb", ",", true, "\"a\nb\""},
        {"a\rb", ",", true, "\"a\rb\""},
        {"=a\"b", ",", true, "\"'=a\"\"b\""},
        // Every candidate is quoted whatever the delimiter.
        {"a,b", ",", true, "\"a,b\""},
        {"a;b", ",", true, "\"a;b\""},
        {"a\tb", ",", true, "\"a\tb\""},
        {"a,b", ";", true, "\"a,b\""},
        {"a;b", ";", true, "\"a;b\""},
        {"a;b", "\t", true, "\"a;b\""},
        {"a,b", "\t", true, "\"a,b\""},
        // Other delimiters are quoted when the field holds any scalar of them.
        {"a|b", "|", true, "\"a|b\""},
        {"a|b", ",", true, "a|b"},
        {"x\xCC\x81y", "e\xCC\x81", true, "\"x\xCC\x81y\""},
        {"\xE2\x82\xAC"
         "5",
         "\xE2\x82\xAC", true,
         "\"\xE2\x82\xAC"
         "5\""},
        {"\xE2\x82\xAD"
         "5",
         "\xE2\x82\xAC", true,
         "\xE2\x82\xAD"
         "5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSV::escapeField(c.field, options(c.delimiter, c.guard)), c.written) << c.field;
    }
}

TEST(CSV, WritesLinesAndDocuments) {
    // A row without fields still writes its line end, and two empty fields still write the
    // delimiter between them.
    EXPECT_EQ(CSV::line({}, options()), "\r\n");
    EXPECT_EQ(CSV::line({"a", "b"}, options()), "a,b\r\n");
    EXPECT_EQ(CSV::line({"", ""}, options()), ",\r\n");
    EXPECT_EQ(CSV::line({"a", "b;c"}, options(";")), "a;\"b;c\"\r\n");
    EXPECT_EQ(CSV::line({"a", "b"}, CSVOptions{"\t", true, "\n", true}), "a\tb\n");
    // The mark belongs to documents only.
    EXPECT_EQ(CSV::line({"a"}, options(",", true, true)), "a\r\n");

    // No header at all writes nothing, but a header without fields writes an empty line. Titles
    // pass through the formula guard like data, so =Qty comes out as '=Qty.
    struct Case {
        std::optional<CSV::Row> header;
        Rows rows;
        bool bom;
        std::string bytes;
    } cases[] = {
        {std::nullopt, {}, true, "\xEF\xBB\xBF"},
        {std::nullopt, {}, false, ""},
        {CSV::Row{}, {}, false, "\r\n"},
        {CSV::Row{}, {}, true, "\xEF\xBB\xBF\r\n"},
        {CSV::Row{"Code", "=Qty"},
         {{"1", "2"}, {}, {"-3"}},
         true,
         "\xEF\xBB\xBF"
         "Code,'=Qty\r\n1,2\r\n\r\n'-3\r\n"},
        {std::nullopt, {{"a"}}, false, "a\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSV::document(c.header, c.rows, options(",", true, c.bom)), c.bytes);
    }
}

// Blank lines give no row, yet a quoted empty field gives a row with one empty field. A quote
// opens quoting at the start of a field and is plain text elsewhere. Text after the closing quote
// is appended, so "a"b reads as ab. In "a"" the last two quotes are one escaped quote, and the
// field then runs to the end.
TEST(CSV, ParsesRowsAndQuotes) {
    struct Case {
        std::string text;
        Rows rows;
    } cases[] = {
        {"", {}},
        {"\r\n\n\r\r\n", {}},
        {"\xEF\xBB\xBF", {}},
        {"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"a\n\nb", {{"a"}, {"b"}}},
        {"a\rb\n\rc", {{"a"}, {"b"}, {"c"}}},
        {"\xEF\xBB\xBF"
         "a;b\n",
         {{"a", "b"}}},
        {"\"a\"\"b\"", {{"a\"b"}}},
        {"x\"y", {{"x\"y"}}},
        {"\"\"", {{""}}},
        {",,", {{"", "", ""}}},
        {"a,", {{"a", ""}}},
        {"\"a,b\"", {{"a,b"}}},
        {"\"a\r\nb\",c\r\nd,e", {{"a\r\nb", "c"}, {"d", "e"}}},
        {"\"a\"b", {{"ab"}}},
        {"\"a\"\"", {{"a\""}}},
        {"\"open,\nrest", {{"open,\nrest"}}}, // unterminated: runs to the end
        {"a,\"b\"\"", {{"a", "b\""}}},
        {"a,b\"c\"", {{"a", "b\"c\""}}}, // quote not at field start is text
        {"\"a\" \"b\"", {{"a \"b\""}}},
        {"  ,x", {{"  ", "x"}}},
        {"\xF0\x9F\x98\x80,\xC3\xA9", {{"\xF0\x9F\x98\x80", "\xC3\xA9"}}},
        {"a\xFF,b", {{"a\xEF\xBF\xBD", "b"}}}, // ill-formed bytes read as U+FFFD
        {"x;y;z\n1;2;3", {{"x", "y", "z"}, {"1", "2", "3"}}},
        {"a\tb\n1\t2", {{"a", "b"}, {"1", "2"}}},
        {"one\ntwo", {{"one"}, {"two"}}},
        {"\"a\";b", {{"a", "b"}}},
    };
    for (const Case& c : cases) {
        // No delimiter is passed, so the rows with semicolons and tabs also depend on the
        // detection.
        EXPECT_EQ(CSV::parse(c.text), c.rows) << c.text;
    }
}

// A candidate found equally often on every non-blank line wins over one that is not. In
// "a,b\tc\nd,e\tf\tg" the comma occurs once per line and the tab once, then twice, so the comma
// wins with a total of 2 against 3. Without a consistent candidate the larger total decides, and
// with no candidate at all the answer is a comma.
TEST(CSV, DetectsTheDelimiter) {
    struct Case {
        std::string text;
        char32_t delimiter;
    } cases[] = {
        {"", U','},
        {"abc\ndef", U','},
        {"a;b;c\n1,5;2;3\n4;5;6", U';'}, // consistent beats a larger inconsistent total
        {"a,b;c\nd,e;f", U','},          // both consistent and equal: the earlier one
        {"a;b;c\nd;e;f\ng,h", U';'},     // neither consistent: larger total
        {"a,b\nc;d;e\n", U';'},          // neither consistent: 1 comma vs 2 semicolons
        {"a\tb\tc\n1\t2\t3", U'\t'},
        {"a,b\tc\nd,e\tf\tg", U','},      // tab inconsistent, comma consistent
        {"\"x;y;z\",b\n\"1;2\",c", U','}, // quoted delimiters are not counted
        {"\"a\nb;c\";d,e\nf,g", U','},    // a break inside quotes does not end the line
        {"a,b\r\nc,d\r\n", U','},
        {"\n\n;\n", U';'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CSV::detectDelimiter(c.text), c.delimiter) << c.text;
    }

    // Only the first 20 non-blank lines are looked at: a 21st line of many commas changes
    // nothing, as the 20th it outweighs the 19 semicolons.
    std::string nineteen;
    // Each pass adds one line with a semicolon and one blank line. If blank lines counted towards
    // the 20, the commas added below would never be reached.
    for (int i = 0; i < 19; ++i) {
        nineteen += "a;b\n\n";
    }
    const std::string commas(30, ',');
    // Here the commas are the 21st line. If it were read, 30 commas would beat 20 semicolons.
    EXPECT_EQ(CSV::detectDelimiter(nineteen + "a;b\n" + commas), U';');
    EXPECT_EQ(CSV::detectDelimiter(nineteen + commas), U',');
}

// What `document` writes, `parse` reads back to the same rows.
TEST(CSV, RoundTripsAwkwardFields) {
    // Every row has three fields, which puts two unquoted delimiters on each line and lets parse
    // detect the delimiter it is not told. Commas, semicolons and tabs inside fields are quoted
    // and do not disturb the count. A row made of one empty field could not come back, as it is
    // written as a blank line and parse drops those.
    const CSV::Row awkward[] = {
        {"plain", "two words", ""},
        {"say \"hi\"", "\"", "\"\""},
        {"a,b", "a;b", "a\tb"},
        {"line\nbreak", "cr\rbreak", "crlf\r\nbreak"},
        {"\r\n", "\n\n", "trailing\n"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
         "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA;"},
        {"'quoted'", " lead", "trail "},
        {"=SUM(A1)", "-5", "@x"},
        {"\"open", "close\"", "mid\"dle"},
        {"", "", "x"},
    };
    const Rows rows(std::begin(awkward), std::end(awkward));
    for (const char* delimiter : {",", ";", "\t"}) {
        for (bool bom : {false, true}) {
            CSVOptions plain = options(delimiter, false, bom);
            EXPECT_EQ(CSV::parse(CSV::document(std::nullopt, rows, plain)), rows) << delimiter << bom;

            // With the guard on, formula cells come back with their apostrophe.
            Rows guarded = rows;
            for (CSV::Row& row : guarded) {
                for (std::string& field : row) {
                    if (CSV::looksLikeFormula(field)) {
                        field.insert(0, "'");
                    }
                }
            }
            // parse does not set titles apart, so the header returns as the first row, with its
            // formula guarded too.
            CSV::Row header{"Code", "Note", "=x"};
            Rows expected{{"Code", "Note", "'=x"}};
            expected.insert(expected.end(), guarded.begin(), guarded.end());
            EXPECT_EQ(CSV::parse(CSV::document(header, rows, options(delimiter, true, bom))), expected)
                << delimiter << bom;
        }
    }
}

} // namespace
} // namespace vantorel
