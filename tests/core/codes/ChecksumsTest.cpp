/*
 * Exercises the retail code arithmetic, from the digit test through check digits and UPC-E
 * expansion to the grouped display of EAN-13. Inputs are either text or vectors of digit values,
 * and the tables pair good codes with near misses in length, check digit or character set.
 */
#include "core/codes/Checksums.h"
#include "core/codes/CodeFormatter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel {
namespace {

const std::string fullWidthOne = "\xEF\xBC\x91"; // U+FF11
const std::string arabicIndicOne = "\xD9\xA1";   // U+0661

TEST(Checksums, AllDigitsLooksAtAsciiBytesOnly) {
    struct Case {
        // The row with a NUL passes its length explicitly, as a plain literal would end at the NUL
        // and read as the valid "1".
        std::string text;
        bool digits;
    } cases[] = {
        {"", false},
        {"0123", true},
        {"12a4", false},
        {"1 2", false},
        {fullWidthOne, false},
        {arabicIndicOne, false},
        {"12" + fullWidthOne, false},
        {std::string("1\0", 2), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isAllDigits(c.text), c.digits) << c.text;
    }
    EXPECT_EQ(Checksums::digits("0907"), (std::vector<int>{0, 9, 0, 7}));
}

TEST(Checksums, Gs1CheckDigit) {
    struct Case {
        // The check digit is not part of the input. Weights 3 and 1 alternate from the right: for
        // the first row 6*3 + 5 + 4*3 + 3 + 2*3 + 1 = 45, and 5 more reach the next multiple of
        // ten.
        std::vector<int> digits;
        int check;
    } cases[] = {
        {{0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 6}, 5},
        {{2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0}, 3},
        {{}, 0},
        {{5}, 5},    // 15 -> 5
        {{0, 0}, 0}, // a multiple of ten gives 0, not 10
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Checksums::gs1CheckDigit(c.digits), c.check);
    }
}

TEST(Checksums, ValidatesGtinAndUpcE) {
    struct Case {
        std::string code;
        bool gtin;
        // The two verdicts are independent. 04252614 fails as GTIN-8, where the sum 30 calls for
        // 0, but passes as UPC-E, where its expansion sums to 46 and calls for 4.
        bool upce;
    } cases[] = {
        {"96385074", true, false},         {"036000291452", true, false},
        {"2012345678903", true, false},    {"00036000291452", true, false},
        {"2012345678904", false, false},   {"1234567", false, false},
        {"201234567890a", false, false},   {"", false, false},
        {"04252614", false, true},         {"01234565", true, true},
        {"24252614", true, false},         {"21234565", false, false}, // a valid GTIN-8 but number system 2
        {"0425261", false, false},         {"04252615", false, false},
        {"123456789012345", false, false}, {" 96385074", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Checksums::isValidGTIN(c.code), c.gtin) << c.code;
        EXPECT_EQ(Checksums::isValidUPCE(c.code), c.upce) << c.code;
    }
}

TEST(Checksums, ExpandsUpcEByLastDataDigit) {
    using Digits = std::array<int, 11>;
    struct Case {
        // Eight digits: number system, six data digits, check digit. The check digit isn't
        // verified here: 1 1 2 3 4 5 3 0 expands although its sum of 32 would call for 8.
        std::vector<int> upce;
        // Eleven digits, without the check digit. In the first row the last data digit 1 moves
        // behind 4 2, four zeros follow, then 5 2 6.
        std::optional<Digits> upca;
    } cases[] = {
        {{0, 4, 2, 5, 2, 6, 1, 4}, Digits{0, 4, 2, 1, 0, 0, 0, 0, 5, 2, 6}},
        {{0, 1, 2, 3, 4, 5, 6, 5}, Digits{0, 1, 2, 3, 4, 5, 0, 0, 0, 0, 6}},
        {{1, 1, 2, 3, 4, 5, 3, 0}, Digits{1, 1, 2, 3, 0, 0, 0, 0, 0, 4, 5}},
        {{0, 1, 2, 3, 4, 5, 4, 0}, Digits{0, 1, 2, 3, 4, 0, 0, 0, 0, 0, 5}},
        {{0, 1, 2, 3, 4, 5, 2, 0}, Digits{0, 1, 2, 2, 0, 0, 0, 0, 3, 4, 5}},
        {{2, 4, 2, 5, 2, 6, 1, 4}, std::nullopt},
        {{0, 4, 2, 5, 2, 6, 1}, std::nullopt},
        {{0, 4, 2, 5, 2, 6, 1, 4, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Checksums::expandUPCE(c.upce), c.upca);
    }
}

TEST(CodeFormatter, GroupsOnlyThirteenDigitEan13) {
    struct Case {
        std::string code;
        // The symbology decides as well as the text: the same 13 digits stay ungrouped when
        // scanned as UPC-A.
        Symbology symbology;
        std::string shown;
    } cases[] = {
        {"2012345678903", Symbology::ean13, "2 012345 678903"},
        {"2012345678903", Symbology::upca, "2012345678903"},
        {"201234567890", Symbology::ean13, "201234567890"},
        {"201234567890a", Symbology::ean13, "201234567890a"},
        {"20123456789" + fullWidthOne, Symbology::ean13,
         "20123456789" + fullWidthOne}, // 13 bytes, not digits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodeFormatter::format(c.code, c.symbology), c.shown) << c.code;
    }
}

} // namespace
} // namespace vantorel
