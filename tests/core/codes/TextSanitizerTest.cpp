/*
 * Feeds text with controls, invisible characters and combining marks through
 * TextSanitizer::sanitize, with trimming on and off, and compares the UTF-8 bytes. The cases show
 * unwanted characters being removed outright, the rest composed to NFC, and white space cut from
 * the ends when trimming is on.
 */
#include "core/codes/TextSanitizer.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

// The field trimmed is the result with the default argument, untrimmed the result when false is
// passed.
struct SanitizeCase {
    const char* name;
    std::string input;
    std::string trimmed;
    std::string untrimmed;
};

// Literals are split after some escapes because a hex escape takes in every hex digit that
// follows: without the break, the 21ABC after \x1D would become part of the escape.
const SanitizeCase cases[] = {
    {"plain", "ABC-123", "ABC-123", "ABC-123"},
    {"only controls", "\x01\x02\t\r\n\x7F", "", ""},
    {"spaces and no-break spaces", "  \xC2\xA0 ", "", "  \xC2\xA0 "},
    {"combining acute composes", "e\xCC\x81", "\xC3\xA9", "\xC3\xA9"},
    {"group separator joins parts",
     "0101\x1D"
     "21ABC",
     "010121ABC", "010121ABC"},
    {"zero width, BOM, soft hyphen",
     "a\xE2\x80\x8B"
     "b\xEF\xBB\xBF"
     "c\xC2\xAD"
     "d",
     "abcd", "abcd"},
    {"family emoji loses joiners", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
     "\xF0\x9F\x91\xA8\xF0\x9F\x91\xA9\xF0\x9F\x91\xA7", "\xF0\x9F\x91\xA8\xF0\x9F\x91\xA9\xF0\x9F\x91\xA7"},
    {"tab removed, not replaced", "two\twords", "twowords", "twowords"},
    {"line separator removed",
     "a\xE2\x80\xA8"
     "b",
     "ab", "ab"},
    {"ideographic space trimmed at ends only",
     "\xE3\x80\x80"
     "a\xE3\x80\x80"
     "b\xE3\x80\x80",
     "a\xE3\x80\x80"
     "b",
     "\xE3\x80\x80"
     "a\xE3\x80\x80"
     "b\xE3\x80\x80"},
    {"bidi marks and variation selector",
     "\xE2\x80\x8F"
     "x\xEF\xB8\x8F",
     "x", "x"},
    {"private use and noncharacter",
     "\xEE\x80\x80"
     "y\xEF\xB7\x90",
     "y", "y"},
    {"unassigned scalar", "z\xF3\xB0\x80\x80", "z", "z"},
    {"inner runs kept", " a  b ", "a  b", " a  b "},
    {"ill-formed bytes become replacement", "a\xFF", "a\xEF\xBF\xBD", "a\xEF\xBF\xBD"},
};

TEST(TextSanitizer, TableAndIdempotence) {
    for (const SanitizeCase& c : cases) {
        // Many inputs are invisible when printed, so a failure is identified by the case name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextSanitizer::sanitize(c.input), c.trimmed);
        EXPECT_EQ(TextSanitizer::sanitize(c.input, false), c.untrimmed);
        // Sanitising a finished result again must change nothing, in either mode.
        EXPECT_EQ(TextSanitizer::sanitize(c.trimmed), c.trimmed);
        EXPECT_EQ(TextSanitizer::sanitize(c.untrimmed, false), c.untrimmed);
    }
}

// Both inputs give a different result if the steps change places: filter, then normalise, then
// trim.
TEST(TextSanitizer, FilterRunsBeforeNormalisation) {
    // A zero-width space between a letter and its combining mark: once it is gone the two
    // compose, which they could not if normalisation ran first.
    EXPECT_EQ(TextSanitizer::sanitize("e\xE2\x80\x8B\xCC\x81"), "\xC3\xA9");
    // Trimming runs after the filter, so a space behind a removed control is still trimmed.
    EXPECT_EQ(TextSanitizer::sanitize(" \x01 x \x02 "), "x");
}

} // namespace
} // namespace vantorel
