/*
 * Compares the exact bytes written for a JSON string, then has a JSON parser read them back, with
 * malformed UTF-8 turned into U+FFFD on the way.
 */
#include "core/base/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace vantorel {
namespace {

TEST(JsonText, WritesOurFormAndReadsBackAsTheRepairedText) {
    struct Case {
        // A std::string with an explicit length can hold the NUL in one of the cases, where a
        // plain literal would end early.
        std::string text;
        std::string written;
        std::string readBack;
    };
    const Case cases[] = {
        {"", "\"\"", ""},
        {"ABC-123", "\"ABC-123\"", "ABC-123"},
        {"a\"b\\c/d", "\"a\\\"b\\\\c\\/d\"", "a\"b\\c/d"},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"", "\b\f\n\r\t"},
        {std::string("\x00\x1d\x7f", 3), "\"\\u0000\\u001d\x7f\"", std::string("\x00\x1d\x7f", 3)},
        {"Straße 😀 \xEF\xBF\xBD", "\"Straße 😀 \xEF\xBF\xBD\"", "Straße 😀 \xEF\xBF\xBD"},
        // Each byte that starts no well-formed sequence is one U+FFFD: a stray continuation, a
        // cut sequence, an overlong form, a surrogate.
        {"a\x80z", "\"a\xEF\xBF\xBDz\"", "a\xEF\xBF\xBDz"},
        {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        // Starts non-empty to show that the function adds to the string and does not replace it.
        std::string out = "x";
        appendJsonString(out, c.text);
        EXPECT_EQ(out, "x" + c.written) << testing::PrintToString(c.text);
        // Parses the expected text, not out, whose leading x is not JSON.
        EXPECT_EQ(nlohmann::json::parse(c.written).get<std::string>(), c.readBack)
            << testing::PrintToString(c.text);
    }
}

} // namespace
} // namespace vantorel
