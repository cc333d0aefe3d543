/*
 * Fixes the JSON form of OutputOptions: the exact names, the order of keys and how tolerant
 * reading is. Encoding is compared as text, while decoding is compared with options built by
 * changing single fields of the defaults. A bad value costs only its own key, but input that is
 * not an object is refused.
 */
#include "core/output/OutputOptions.h"
#include "core/base/DecodingError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vantorel {
namespace {

OutputOptions decode(const std::string& text) {
    return nlohmann::ordered_json::parse(text).get<OutputOptions>();
}

// Applies one change to default options and returns them, so that a table row can state in a
// single expression how it differs from the defaults.
OutputOptions with(auto change) {
    OutputOptions options;
    change(options);
    return options;
}

// Checks position and spelling together and converts each line break name in both directions.
// Names are case-sensitive: "Unicode" is not "unicode".
TEST(OutputOptions, EnumerationsInOrderWithExactRawValues) {
    ASSERT_EQ(allLineBreakHandlings().size(), 4u);
    const char* lineBreaks[] = {"space", "tab", "enter", "remove"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(rawValue(allLineBreakHandlings()[i]), lineBreaks[i]);
        EXPECT_EQ(lineBreakHandlingFromRawValue(lineBreaks[i]), allLineBreakHandlings()[i]);
    }
    ASSERT_EQ(allOutputCharacterSets().size(), 2u);
    EXPECT_EQ(rawValue(OutputCharacterSet::printableASCII), "printableASCII");
    EXPECT_EQ(rawValue(OutputCharacterSet::unicode), "unicode");
    EXPECT_EQ(outputCharacterSetFromRawValue("Unicode"), std::nullopt);
}

TEST(OutputOptions, WritesKeysInFieldOrderAndSeparatorOnlyWhenSet) {
    EXPECT_EQ(
        nlohmann::ordered_json(OutputOptions{}).dump(),
        R"({"lineBreaks":"space","characterSet":"printableASCII","uppercase":false,"maxBarcodeLength":512})");
    // An empty separator still counts as set, so its key is written, and -1 is written as it
    // stands, without a range check.
    OutputOptions set{"", LineBreakHandling::enter, OutputCharacterSet::unicode, true, -1};
    EXPECT_EQ(nlohmann::ordered_json(set).dump(),
              R"({"groupSeparatorReplacement":"","lineBreaks":"enter",)"
              R"("characterSet":"unicode","uppercase":true,"maxBarcodeLength":-1})");
}

// No separator leaves the key out, while an empty one writes "". Treating the two alike would lose
// the difference on the next load.
TEST(OutputOptions, AbsentAndEmptySeparatorStayDistinct) {
    OutputOptions none;
    OutputOptions empty = with([](OutputOptions& o) { o.groupSeparatorReplacement = ""; });
    EXPECT_NE(none, empty);
    EXPECT_EQ(decode(nlohmann::ordered_json(none).dump()), none);
    EXPECT_EQ(decode(nlohmann::ordered_json(empty).dump()), empty);
}

// A key with an unknown name, a wrong type or null falls back to its default while the others are
// still read: "newline" leaves the line break handling at space, yet uppercase beside it takes
// effect. Numbers must be whole and fit: 12.0 reads as 12, but 12.5 and 1e30 give the default 512.
TEST(OutputOptions, ReadsEachKeyLeniently) {
    struct Case {
        std::string json;
        OutputOptions expected;
    } cases[] = {
        {R"({})", {}},
        {R"({"future":1,"lineBreaks":"tab"})", with([](auto& o) { o.lineBreaks = LineBreakHandling::tab; })},
        {R"({"lineBreaks":"newline","uppercase":true,"maxBarcodeLength":40})", with([](auto& o) {
             o.uppercase = true;
             o.maxBarcodeLength = 40;
         })},
        {R"({"lineBreaks":null,"characterSet":"unicode"})",
         with([](auto& o) { o.characterSet = OutputCharacterSet::unicode; })},
        {R"({"characterSet":"Unicode","lineBreaks":["tab"]})", {}},
        {R"({"groupSeparatorReplacement":""})", with([](auto& o) { o.groupSeparatorReplacement = ""; })},
        {R"({"groupSeparatorReplacement":"|"})", with([](auto& o) { o.groupSeparatorReplacement = "|"; })},
        {R"({"groupSeparatorReplacement":null})", {}},
        {R"({"groupSeparatorReplacement":29})", {}},
        {R"({"uppercase":"true"})", {}},
        {R"({"uppercase":1})", {}},
        {R"({"maxBarcodeLength":"100"})", {}},
        {R"({"maxBarcodeLength":true})", {}},
        {R"({"maxBarcodeLength":12.5})", {}},
        {R"({"maxBarcodeLength":1e30})", {}},
        {R"({"maxBarcodeLength":12.0})", with([](auto& o) { o.maxBarcodeLength = 12; })},
        {R"({"maxBarcodeLength":0})", with([](auto& o) { o.maxBarcodeLength = 0; })},
        {R"({"maxBarcodeLength":-7})", with([](auto& o) { o.maxBarcodeLength = -7; })},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.json), c.expected) << c.json;
        // Decodes again from plain json, so that reading depends neither on the JSON type nor on
        // the order of keys.
        EXPECT_EQ(nlohmann::json::parse(c.json).get<OutputOptions>(), c.expected) << c.json;
    }
}

// Here the leniency ends: falling back to defaults for a null or an array would hide that no
// options were there at all.
TEST(OutputOptions, OnlyAnObjectDecodes) {
    for (const char* json : {"null", "[]", "\"space\"", "512"}) {
        EXPECT_THROW(decode(json), DecodingError) << json;
    }
}

} // namespace
} // namespace vantorel
