/*
 * Checks output templates as data: the raw names of the keys, the built-in presets, equality and
 * hashing of components, and the JSON form in both directions. Templates are written through
 * nlohmann::ordered_json and read back through decode(), and the last tests separate input that is
 * accepted loosely from input that must raise a DecodingError with a given kind and path. Limits
 * on delays play no part here, so extreme values have to pass through unchanged.
 */
#include "core/output/OutputTemplate.h"
#include "core/base/DecodingError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

namespace vantorel {
namespace {

using C = OutputComponent;

// Text that isn't valid JSON throws a parse error from the library before the template is looked
// at, so the rows for DecodingError all use well-formed JSON.
OutputTemplate decode(const std::string& text) {
    return nlohmann::ordered_json::parse(text).get<OutputTemplate>();
}

// The raw values are what the JSON form contains, as in "key":"tab", so renaming one would make
// stored templates unreadable. The lookup is exact: a capital letter or a trailing space finds
// nothing.
TEST(OutputKey, CasesInMenuOrderWithExactRawValues) {
    const char* expected[] = {"enter", "tab",  "space", "escape", "backspace", "forwardDelete", "up",
                              "down",  "left", "right", "home",   "end",       "pageUp",        "pageDown"};
    // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(allOutputKeys().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(rawValue(allOutputKeys()[i]), expected[i]);
        EXPECT_EQ(outputKeyFromRawValue(expected[i]), allOutputKeys()[i]);
    }
    EXPECT_EQ(outputKeyFromRawValue("Enter"), std::nullopt);
    EXPECT_EQ(outputKeyFromRawValue("enter "), std::nullopt);
    EXPECT_EQ(outputKeyFromRawValue(""), std::nullopt);
}

TEST(OutputTemplate, PresetsInOrderAndQuantityTest) {
    auto presets = OutputTemplate::presets();
    // The loop runs over presets and reads cases at the same index, so a fifth preset without a
    // row would read past the end of the array.
    ASSERT_EQ(presets.size(), 4u);
    struct Case {
        std::string_view id;
        const OutputTemplate& value;
        std::vector<OutputComponent> components;
        bool containsQuantity;
    } cases[] = {
        {"barcode-enter", OutputTemplate::barcodeEnter(), {C::barcode(), C::key(OutputKey::enter)}, false},
        {"barcode-tab", OutputTemplate::barcodeTab(), {C::barcode(), C::key(OutputKey::tab)}, false},
        {"barcode-only", OutputTemplate::barcodeOnly(), {C::barcode()}, false},
        {"barcode-tab-quantity-enter",
         OutputTemplate::barcodeTabQuantityEnter(),
         {C::barcode(), C::key(OutputKey::tab), C::quantity(), C::key(OutputKey::enter)},
         true},
    };
    // Ties each id to its position, to the function that returns the same template, and to the
    // components written out in the table. Comparing only the first two would miss a wrong
    // component that both share.
    for (std::size_t i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(presets[i].id, cases[i].id);
        EXPECT_EQ(presets[i].outputTemplate, cases[i].value) << cases[i].id;
        EXPECT_EQ(cases[i].value.components, cases[i].components) << cases[i].id;
        EXPECT_EQ(cases[i].value.containsQuantity(), cases[i].containsQuantity) << cases[i].id;
    }
    EXPECT_FALSE(OutputTemplate{}.containsQuantity());
    // Order matters for equality.
    EXPECT_NE((OutputTemplate{{C::key(OutputKey::enter), C::barcode()}}), OutputTemplate::barcodeEnter());
}

// The list holds one of each component without payload and several with different payloads, so
// both the type and its content have to take part in equality. An empty text must also differ from
// the components that carry nothing.
TEST(OutputTemplate, ComponentsCompareAndHashByContent) {
    std::vector<OutputComponent> distinct{
        C::text("a"),
        C::text("b"),
        C::text(""),
        C::key(OutputKey::tab),
        C::key(OutputKey::enter),
        C::delay(1),
        C::delay(2),
        C::barcode(),
        C::quantity(),
        C::symbology(),
        C::deviceName(),
        C::listName(),
        C::date(),
        C::time(),
    };
    std::unordered_set<OutputComponent> set(distinct.begin(), distinct.end());
    // Inserts equal components a second time. The size stays the same only if equal components
    // also have equal hashes; otherwise duplicates could end up in other buckets.
    set.insert(distinct.begin(), distinct.end());
    EXPECT_EQ(set.size(), distinct.size());
    for (std::size_t i = 0; i < distinct.size(); ++i) {
        for (std::size_t j = 0; j < distinct.size(); ++j) {
            EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " " << j;
        }
    }
}

// The exact text is compared, so key order counts. ordered_json keeps the order in which keys were
// added, while plain nlohmann::json would sort them and put "key" before "type".
TEST(OutputTemplate, WritesTypeFirstThenPayload) {
    nlohmann::ordered_json json = OutputTemplate::barcodeTabQuantityEnter();
    EXPECT_EQ(json.dump(), R"({"components":[{"type":"barcode"},{"type":"key","key":"tab"},)"
                           R"({"type":"quantity"},{"type":"key","key":"enter"}]})");
    // A delay of -5 is written as it is; dropping or cutting delays happens when a template is
    // rendered.
    nlohmann::ordered_json payloads = OutputTemplate{{C::text("-"), C::delay(-5), C::listName()}};
    EXPECT_EQ(payloads.dump(), R"({"components":[{"type":"text","text":"-"},)"
                               R"({"type":"delay","milliseconds":-5},{"type":"listName"}]})");
    EXPECT_EQ(nlohmann::ordered_json(OutputTemplate{}).dump(), R"({"components":[]})");
}

// Uses each kind of component once, with a tab and an accent in the text and a delay above what
// rendering lets through, to show that nothing is cleaned or cut on the way.
TEST(OutputTemplate, EveryCaseSurvivesARoundTrip) {
    OutputTemplate every{{C::text("a\tb \xC3\xA9"), C::key(OutputKey::pageDown), C::delay(99999),
                          C::barcode(), C::quantity(), C::symbology(), C::deviceName(), C::listName(),
                          C::date(), C::time()}};
    std::string text = nlohmann::ordered_json(every).dump();
    EXPECT_EQ(decode(text), every);
    // Plain json sorts its keys, so "milliseconds", "key" and "text" come before "type" here.
    // Decoding must therefore look keys up by name and not rely on the type being first.
    EXPECT_EQ(nlohmann::json::parse(text).get<OutputTemplate>(), every);
}

// A number written as 250.0 is accepted because it has no fraction, and both ends of the 64-bit
// range are accepted as well. An unknown key next to "components" is ignored, as is a payload that
// belongs to another type.
TEST(OutputTemplate, DecodesLeniencyThatIsAllowed) {
    struct Case {
        std::string json;
        OutputTemplate expected;
    } cases[] = {
        {R"({"components":[]})", {}},
        {R"({"components":[{"type":"delay","milliseconds":-5}]})", {{C::delay(-5)}}},
        {R"({"components":[{"type":"delay","milliseconds":99999}]})", {{C::delay(99999)}}},
        {R"({"components":[{"type":"delay","milliseconds":250.0}]})", {{C::delay(250)}}},
        {R"({"components":[{"type":"delay","milliseconds":9223372036854775807}]})",
         {{C::delay(std::numeric_limits<std::int64_t>::max())}}},
        {R"({"components":[{"type":"delay","milliseconds":-9223372036854775808}]})",
         {{C::delay(std::numeric_limits<std::int64_t>::min())}}},
        // Keys other than the case's own are ignored.
        {R"({"components":[{"type":"barcode","text":"x"}],"name":"mine"})", {{C::barcode()}}},
        {R"({"components":[{"text":"","type":"text","key":"tab"}]})", {{C::text("")}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.json), c.expected) << c.json;
    }
}

// A missing key, a null and a value of the wrong type are three different kinds of error, while a
// string that names no known type or key is corrupted data. The path joins keys with dots and
// gives array positions in brackets, as in components[1].type, and is empty when the root itself
// is wrong. Unknown names appear in the message unchanged, including case and trailing space.
TEST(OutputTemplate, StrictDecodingFailures) {
    using Kind = DecodingError::Kind;
    // The last rows lie one step outside the 64-bit range. The library reads -9223372036854775809
    // as a double, which rounds to exactly the smallest 64-bit value, so a range check after
    // conversion would let it through. It must still be refused, although 250.0 is accepted as a
    // whole number.
    struct Case {
        std::string json;
        Kind kind;
        std::string path;
        std::string description; // checked when not empty
    } cases[] = {
        {R"({"components":[{"type":"Barcode"}]})", Kind::dataCorrupted, "components[0].type",
         "Unknown output component Barcode"},
        {R"({"components":[{"type":"barcode"},{"type":"page break "}]})", Kind::dataCorrupted,
         "components[1].type", "Unknown output component page break "},
        {R"({"components":[{"type":""}]})", Kind::dataCorrupted, "components[0].type",
         "Unknown output component "},
        {R"({})", Kind::keyNotFound, "components", ""},
        {R"({"components":null})", Kind::valueNotFound, "components", ""},
        {R"({"components":{}})", Kind::typeMismatch, "components", ""},
        {R"([])", Kind::typeMismatch, "", ""},
        {R"({"components":["barcode"]})", Kind::typeMismatch, "components[0]", ""},
        {R"({"components":[{"kind":"barcode"}]})", Kind::keyNotFound, "components[0].type", ""},
        {R"({"components":[{"type":3}]})", Kind::typeMismatch, "components[0].type", ""},
        {R"({"components":[{"type":"text"}]})", Kind::keyNotFound, "components[0].text", ""},
        {R"({"components":[{"type":"text","text":null}]})", Kind::valueNotFound, "components[0].text", ""},
        {R"({"components":[{"type":"text","text":5}]})", Kind::typeMismatch, "components[0].text", ""},
        {R"({"components":[{"type":"key","key":"Enter"}]})", Kind::dataCorrupted, "components[0].key", ""},
        {R"({"components":[{"type":"key","key":0}]})", Kind::typeMismatch, "components[0].key", ""},
        {R"({"components":[{"type":"delay"}]})", Kind::keyNotFound, "components[0].milliseconds", ""},
        {R"({"components":[{"type":"delay","milliseconds":"250"}]})", Kind::typeMismatch,
         "components[0].milliseconds", ""},
        {R"({"components":[{"type":"delay","milliseconds":true}]})", Kind::typeMismatch,
         "components[0].milliseconds", ""},
        {R"({"components":[{"type":"delay","milliseconds":2.5}]})", Kind::typeMismatch,
         "components[0].milliseconds", ""},
        {R"({"components":[{"type":"delay","milliseconds":9223372036854775808}]})", Kind::typeMismatch,
         "components[0].milliseconds", ""},
        {R"({"components":[{"type":"delay","milliseconds":-9223372036854775809}]})", Kind::typeMismatch,
         "components[0].milliseconds", ""},
    };
    for (const Case& c : cases) {
        try {
            decode(c.json);
            // Reached only if decoding succeeded. Without it, a row that is wrongly accepted would
            // pass unnoticed, since the other checks are in the catch block.
            ADD_FAILURE() << "decoded: " << c.json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json;
            EXPECT_EQ(error.codingPath(), c.path) << c.json;
            if (!c.description.empty()) {
                EXPECT_EQ(error.description(), c.description) << c.json;
            }
        }
    }
}

} // namespace
} // namespace vantorel
