/*
 * Turns spreadsheet rows or free text into checklist items, each a code with a quantity. The tests
 * cover the guess whether a row holds titles, the reading of a quantity cell, and the merging of
 * rows or text pieces into items. Items keep the order in which their codes first appear, and
 * repeated codes add up to at most 99999.
 */
#include "core/csv/ChecklistImport.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using Item = ChecklistImport::Item;
using Items = std::vector<Item>;
using Row = ChecklistImport::Row;

// A cell that is a number or looks like a code makes the row data, whatever else is in it. A
// symbology name such as EAN13 is exempt from that but is no title either, so "CODE128" needs a
// neighbour like "count". A title word or a lower-case or caseless letter makes the row a header,
// and a row that shows none of these is data.
TEST(ChecklistImport, TellsTitleRowsFromData) {
    struct Case {
        Row row;
        bool header;
    } cases[] = {
        {{"Code", "Qty"}, true},
        {{"4006381333931", "Code", "Qty"}, false}, // a number decides first
        {{"EAN13", "QTY"}, true},
        {{"CODE128"}, false}, // title-like name, but nothing says title
        {{"CODE128", "count"}, true},
        {{"GTIN14", "Qty"}, true},
        {{"GTIN1234", "Qty"}, false},       // rest of four digits: a code
        {{"EAN13A", "Qty"}, false},         // rest not all digits
        {{"ABC123", "description"}, false}, // the code-like cell decides first
        {{"ABC", "XYZ"}, false},            // upper-case words decide nothing
        {{"Item code"}, true},
        {{"ITEM\xC2\xA0"
          "CODE"},
         true}, // no-break space (a tab is sanitised away)
        {{"ITEM\tCODE"}, false},
        {{"qty"}, true},
        {{"s/n"}, true},
        {{"name"}, true},
        {{"\xC3\x9F"}, true},                 // a lower-case letter
        {{"\xE5\x93\x81\xE5\x90\x8D"}, true}, // letters without case
        {{"A-1"}, false},
        {{"price", "9.99"}, true}, // 9.99 is neither a number nor a code
        {{"", "  ", "\xE2\x80\x8B"}, false},
        {{}, false},
        {{"  Qty  "}, true}, // cells are trimmed first
        {{"", "0012"}, false},
    };
    for (const Case& c : cases) {
        // The brackets show where cells begin and end, which matters for blank and invisible ones.
        std::string shown;
        for (const std::string& cell : c.row) {
            shown += "[" + cell + "]";
        }
        EXPECT_EQ(ChecklistImport::isHeaderRow(c.row), c.header) << shown;
    }
}

// Apart from outer white space, the cell must consist of ASCII digits. A sign, a fraction, an
// inner space or zero gives 1. Larger numbers are capped at 99999, even one past the 64-bit limit
// such as 9223372036854775808, and leading zeros do not count as size.
TEST(ChecklistImport, ParsesQuantityCells) {
    struct Case {
        std::string cell;
        std::int64_t quantity;
    } cases[] = {
        {"", 1},
        {"   ", 1},
        {"0", 1},
        {"-3", 1},
        {"+4", 1},
        {"2.5", 1},
        {"abc", 1},
        {"1 000", 1},
        {"7", 7},
        {" 7 ", 7},
        {"007", 7},
        {"99999", 99999},
        {"100000", 99999},
        {"9223372036854775807", 99999},
        {"9223372036854775808", 99999},
        {"12345678901234567890", 99999},
        {"00000000000000000000003", 3},
        {"\xEF\xBC\x95", 1}, // full-width digit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChecklistImport::parseQuantity({"code", c.cell}, 1), c.quantity) << c.cell;
    }
    // Without a quantity column, or with an index outside the row, the quantity is 1 although a
    // cell holds 5.
    EXPECT_EQ(ChecklistImport::parseQuantity({"code", "5"}, std::nullopt), 1);
    EXPECT_EQ(ChecklistImport::parseQuantity({"code", "5"}, -1), 1);
    EXPECT_EQ(ChecklistImport::parseQuantity({"code", "5"}, 2), 1);
}

TEST(ChecklistImport, TurnsRowsIntoCodes) {
    const std::vector<Row> rows = {
        {"Code", "Qty"},
        {"A1", "60000"},
        {"B2", "2"},
        {" A1 ", "30000"},
        {"B2"},          // no quantity cell: 1
        {"A1", "20000"}, // capped at 99999
        {"'=HYPERLINK(x)", "1"},
        {"'0042", "1"},
        {"'", "1"},
        {"   ", "3"}, // blank code gives nothing
        {},
        {"e\xCC\x81", "1"}, // NFC makes these one code
        {"\xC3\xA9", "1"},
    };
    // A1 adds up 60000, 30000 and 20000 and stops at 99999; B2 gets 2 plus 1 for its missing cell.
    // An apostrophe is removed if a formula follows it, which undoes the export guard, so '0042
    // and a lone apostrophe keep theirs.
    EXPECT_EQ(
        ChecklistImport::items(rows, 0, true, 1),
        (Items{{"A1", 99999}, {"B2", 3}, {"=HYPERLINK(x)", 1}, {"'0042", 1}, {"'", 1}, {"\xC3\xA9", 2}}));
    // With the header flag off the title row becomes an item, and without a quantity column each
    // row counts as 1.
    EXPECT_EQ(ChecklistImport::items(rows, 0, false, std::nullopt), (Items{{"Code", 1},
                                                                           {"A1", 3},
                                                                           {"B2", 2},
                                                                           {"=HYPERLINK(x)", 1},
                                                                           {"'0042", 1},
                                                                           {"'", 1},
                                                                           {"\xC3\xA9", 2}}));
    // Here the second column supplies the codes. Rows without that cell are skipped, and "1"
    // occurs in five rows.
    EXPECT_EQ(ChecklistImport::items(rows, 1, true, std::nullopt),
              (Items{{"60000", 1}, {"2", 1}, {"30000", 1}, {"20000", 1}, {"1", 5}, {"3", 1}}));
    // A code column outside the rows gives an empty list, not an error.
    EXPECT_EQ(ChecklistImport::items(rows, 2, false, 1), Items{});
    EXPECT_EQ(ChecklistImport::items(rows, -1, false, 1), Items{});
}

// Commas, semicolons, tabs and line breaks, including NEL, U+2028 and U+2029, separate codes; a
// space does not. The text has to be split before it is sanitised, since sanitising removes a tab
// and would join x and y into one code. Empty pieces are dropped.
TEST(ChecklistImport, ReadsCodesFromFreeText) {
    struct Case {
        std::string text;
        Items items;
    } cases[] = {
        {"A,B;A\n", {{"A", 2}, {"B", 1}}},
        {"A B", {{"A B", 1}}},
        {"", {}},
        {",,;\n\r\n", {}},
        {"x\ty\vz\fw\rv\xC2\x85u\xE2\x80\xA8t\xE2\x80\xA9s",
         {{"x", 1}, {"y", 1}, {"z", 1}, {"w", 1}, {"v", 1}, {"u", 1}, {"t", 1}, {"s", 1}}},
        {"  A  \r\n A", {{"A", 2}}},
        {"last", {{"last", 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChecklistImport::itemsFromText(c.text), c.items) << c.text;
    }
    std::string many;
    // Six more than the cap of 99999.
    for (int i = 0; i < 100005; ++i) {
        many += "Z\n";
    }
    EXPECT_EQ(ChecklistImport::itemsFromText(many), (Items{{"Z", 99999}}));
}

} // namespace
} // namespace vantorel
