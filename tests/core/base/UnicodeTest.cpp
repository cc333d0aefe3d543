/*
 * Checks the UTF-8 text helpers against fixed inputs: decoding to scalars, counting and cutting by
 * grapheme cluster, white space sets, normalisation, case mapping and digit extraction. The cases
 * keep bytes, scalars and characters apart, since one character may take several scalars and many
 * bytes. Non-ASCII input is spelled as byte escapes, so the expected bytes can be read off
 * directly. The tests share no state and can run in any order.
 */
#include "core/base/Unicode.h"

#include <gtest/gtest.h>

namespace vantorel::unicode {
namespace {

TEST(Unicode, DecodesScalarsAndReplacesIllFormedBytes) {
    struct Case {
        // Ill-formed input gives one U+FFFD per byte: the truncated E2 82 gives two, not one for
        // the broken sequence.
        std::string text;
        std::u32string scalars;
        // Validity can't be read from the decoded result: EF BF BD is valid and decodes to the
        // same U+FFFD that marks a bad byte.
        bool valid;
    } cases[] = {
        {"", U"", true},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"a\u00E9\u20AC\U0001F600", true},
        {"\xC0\xAF", U"\uFFFD\uFFFD", false},                     // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", false},           // surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD", false}, // above U+10FFFF
        {"ab\xE2\x82", U"ab\uFFFD\uFFFD", false},                 // truncated
        {"\xEF\xBF\xBD", U"\uFFFD", true},                        // a real replacement character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toScalars(c.text), c.scalars) << c.text;
        // The count must agree with the decoder on ill-formed text too, so F4 90 80 80 counts as
        // 4.
        EXPECT_EQ(scalarCount(c.text), c.scalars.size()) << c.text;
        EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.text;
    }
    EXPECT_EQ(fromScalars(U"a\u00E9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(Unicode, CountsAndCutsCharacters) {
    // Three emoji joined by two U+200D: five scalars in 4+3+4+3+4 = 18 bytes.
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"; // one cluster
    const std::string eAcute = "e\xCC\x81";
    struct Case {
        std::string text;
        // CR LF is a single cluster, so "a\r\nb" counts 3, and a pair of regional indicators
        // counts 1.
        std::size_t characters;
    } cases[] = {
        {"", 0},     {"abc", 3},        {"a\r\nb", 3},
        {eAcute, 1}, {family + "x", 2}, {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(characterCount(c.text), c.characters) << c.text;
    }
    EXPECT_EQ(characterPrefix("abc", 2), "ab");
    EXPECT_EQ(characterPrefix("a\r\nb", 2), "a\r\n");
    EXPECT_EQ(characterPrefix(eAcute + "x", 1), eAcute);
    // Asking for more characters than there are returns the whole text.
    EXPECT_EQ(characterPrefix("ab", 5), "ab");
    EXPECT_EQ(characterPrefix("ab", 0), "");
    // A cut by bytes never splits a cluster or a scalar.
    EXPECT_EQ(characterPrefixFittingBytes("ab" + eAcute, 3), "ab");
    // The limit is inclusive: 2 + 3 bytes just fit into 5.
    EXPECT_EQ(characterPrefixFittingBytes("ab" + eAcute, 5), "ab" + eAcute);
    // With 17 of 18 bytes allowed the only cluster doesn't fit, so nothing is left rather than a
    // smaller family.
    EXPECT_EQ(characterPrefixFittingBytes(family, family.size() - 1), "");
}

TEST(Unicode, WhiteSpaceSetsDiffer) {
    struct Case {
        char32_t scalar;
        // The middle set leaves out line breaks such as LF, U+0085 and U+2028. U+200B and U+001C
        // belong to none of the three.
        bool whiteSpace, whitespace, whitespaceOrNewline;
    } cases[] = {
        {U' ', true, true, true},    {U'\t', true, true, true},     {U'\n', true, false, true},
        {U'\r', true, false, true},  {0x0B, true, false, true},     {0x85, true, false, true},
        {0xA0, true, true, true},    {0x3000, true, true, true},    {0x2028, true, false, true},
        {0x2029, true, false, true}, {0x200B, false, false, false}, {U'a', false, false, false},
        {0x1C, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isWhiteSpaceProperty(c.scalar), c.whiteSpace)
            << std::hex << static_cast<unsigned>(c.scalar);
        EXPECT_EQ(isWhitespace(c.scalar), c.whitespace) << std::hex << static_cast<unsigned>(c.scalar);
        EXPECT_EQ(isWhitespaceOrNewline(c.scalar), c.whitespaceOrNewline)
            << std::hex << static_cast<unsigned>(c.scalar);
    }
    // The trailing newline is outside this set, so trimming stops there and the space before it
    // stays.
    EXPECT_EQ(trimWhitespaces(" \t a b \n"), "a b \n");
    EXPECT_EQ(trimWhitespacesAndNewlines(" \t a b \n"), "a b");
    EXPECT_EQ(trimWhiteSpaceProperty("\xE3\x80\x80 x\xE3\x80\x80y \xE3\x80\x80"), "x\xE3\x80\x80y");
    EXPECT_EQ(trimWhitespacesAndNewlines(" \n "), "");
}

TEST(Unicode, NormalisesAndMapsCase) {
    EXPECT_EQ(nfc("e\xCC\x81"), "\xC3\xA9");
    EXPECT_TRUE(isNFC("\xC3\xA9"));
    EXPECT_FALSE(isNFC("e\xCC\x81"));
    EXPECT_TRUE(canonicallyEqual("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_FALSE(canonicallyEqual("cafe", "caf\xC3\xA9"));
    // The literal is split because a hex escape swallows following hex digits, and "e" is one.
    // Upper-casing may lengthen text: six scalars become seven.
    EXPECT_EQ(uppercased("stra\xC3\x9F"
                         "e"),
              "STRASSE");
    EXPECT_EQ(uppercased("abc-1"), "ABC-1");
    EXPECT_EQ(lowercased("\xC3\x89"
                         "COLE"),
              "\xC3\xA9"
              "cole");
}

TEST(Unicode, ComparesIgnoringCase) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Anna's iPhone", "ANNA'S IPHONE", true},
        {"Stra\xC3\x9F"
         "e",
         "STRASSE", true},                     // full folding
        {"Caf\xC3\xA9", "CAFE\xCC\x81", true}, // canonically equal
        {"\xC3\x85sa", "\xC3\xA5SA", true},
        {"Anna", "Anna ", false},
        {"Ben", "Bea", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(caseInsensitiveEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

// A digit counts when it is a whole character by itself; a keycap or accent joined to it drops it.
TEST(Unicode, KeepsSingleScalarDigitsAsAscii) {
    EXPECT_EQ(asciiDigits("a1 \xEF\xBC\x92\xD9\xA3\xE0\xA5\xAA"),
              "1234");                               // ASCII, full-width, Arabic-Indic, Devanagari
    EXPECT_EQ(asciiDigits("\xC2\xBD\xC2\xB2"), "2"); // one half is no whole number
    EXPECT_EQ(asciiDigits("5\xE2\x83\xA3"
                          "6\xCC\x81"
                          "7"),
              "7");                                  // digits inside longer characters
    EXPECT_EQ(asciiDigits("\xF0\x9D\x9F\x8E"), "0"); // mathematical bold zero
    EXPECT_EQ(asciiDigits(""), "");
}

} // namespace
} // namespace vantorel::unicode
