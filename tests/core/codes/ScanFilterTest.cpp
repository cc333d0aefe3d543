/*
 * Tests the filter that accepts or rejects a scanned code by length and then by one rule: any,
 * numeric, GTIN or a regular expression. Settings and evaluator are separate types: the evaluator
 * is built from a filter, keeps its own copy and can be used for many codes. Both routes must give
 * the same outcome. The JSON tests show two levels of strictness, a rule that throws on bad input
 * and a filter that replaces it with a default.
 */
#include "core/codes/ScanFilter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

namespace vantorel {
namespace {

using R = FilterRejection;

const FilterOutcome accepted = FilterOutcome::accepted();
FilterOutcome rejected(FilterRejection rejection) {
    return FilterOutcome::rejected(rejection);
}

// Leaves out unset lengths, so a table row shows just what it tests.
ScanFilter filter(ScanRule rule, std::optional<std::int64_t> minLength = {},
                  std::optional<std::int64_t> maxLength = {}) {
    return ScanFilter{std::move(rule), minLength, maxLength};
}

TEST(ScanFilter, LengthsFirstThenTheRule) {
    // The digits 1 to 3 in Arabic-Indic form, two bytes each; \d must not match them.
    const std::string arabicIndic = "\xD9\xA1\xD9\xA2\xD9\xA3";
    struct Case {
        ScanFilter filter;
        std::string code;
        // Length is judged before the rule, so an empty code is too short even when the pattern is
        // broken, and "123" against a maximum of 2 is too long, not an invalid regex. A blank
        // pattern counts as invalid instead of matching nothing. The GTIN rule also takes codes
        // that are valid as UPC-E alone, such as 04252614.
        FilterOutcome outcome;
    } cases[] = {
        {filter(ScanRule::any()), "", rejected(R::tooShort)},
        {filter(ScanRule::regex("[0-9")), "", rejected(R::tooShort)},
        {filter(ScanRule::any(), 4, 6), "abc", rejected(R::tooShort)},
        {filter(ScanRule::any(), 4, 6), "abcdefg", rejected(R::tooLong)},
        {filter(ScanRule::any(), 4, 6), "abcd", accepted},
        {filter(ScanRule::gtin(), 4, 6), "123", rejected(R::tooShort)},
        {filter(ScanRule::regex("[0-9"), {}, 2), "123", rejected(R::tooLong)},
        // Characters, not bytes: a decomposed letter is one.
        {filter(ScanRule::any(), {}, 1), "e\xCC\x81", accepted},
        {filter(ScanRule::any(), 2), "e\xCC\x81", rejected(R::tooShort)},

        {filter(ScanRule::numeric()), "0042", accepted},
        {filter(ScanRule::numeric()), "42 ", rejected(R::notNumeric)},
        {filter(ScanRule::numeric()), "-42", rejected(R::notNumeric)},
        {filter(ScanRule::numeric()), "4\xEF\xBC\x92", rejected(R::notNumeric)}, // full-width 2

        {filter(ScanRule::gtin()), "2012345678903", accepted},
        {filter(ScanRule::gtin()), "01234565", accepted},
        {filter(ScanRule::gtin()), "04252614", accepted}, // UPC-E only
        {filter(ScanRule::gtin()), "2012345678904", rejected(R::invalidGTIN)},
        {filter(ScanRule::gtin()), "ABC", rejected(R::invalidGTIN)},

        {filter(ScanRule::regex("[0-9]{3}")), "123", accepted},
        {filter(ScanRule::regex("[0-9]{3}")), "1234", rejected(R::regexMismatch)},
        {filter(ScanRule::regex("[0-9]{3}")), "x123", rejected(R::regexMismatch)},
        {filter(ScanRule::regex("abc")), "ABC", rejected(R::regexMismatch)},
        {filter(ScanRule::regex("\\d+")), arabicIndic, rejected(R::regexMismatch)},
        {filter(ScanRule::regex("   ")), "123", rejected(R::invalidRegex)},
        {filter(ScanRule::regex("\n\t")), "123", rejected(R::invalidRegex)},
        {filter(ScanRule::regex("")), "123", rejected(R::invalidRegex)},
        {filter(ScanRule::regex("[0-9")), "123", rejected(R::invalidRegex)},
        // The pattern is compiled as given, trailing space and all.
        {filter(ScanRule::regex("[0-9]{3} ")), "123", rejected(R::regexMismatch)},
        {filter(ScanRule::regex("[0-9]{3} ")), "123 ", accepted},
        {filter(ScanRule::regex(" [0-9]{3}")), " 123", accepted},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.filter.evaluate(c.code), c.outcome) << c.code << " " << nlohmann::json(c.filter).dump();
        // The evaluator is a second route to the same answer and is held to the same table.
        EXPECT_EQ(ScanFilterEvaluator(c.filter).evaluate(c.code), c.outcome) << c.code;
    }
}

TEST(ScanFilter, CatastrophicPatternIsAMismatchNotAHang) {
    const ScanFilterEvaluator evaluator(filter(ScanRule::regex("(a+)+$")));
    const std::string code = std::string(4000, 'a') + "!";
    auto start = std::chrono::steady_clock::now();
    // A match stopped by its limits is reported as a mismatch, not as an invalid regex, because
    // the pattern did compile.
    EXPECT_EQ(evaluator.evaluate(code), rejected(R::regexMismatch));
    EXPECT_EQ(filter(ScanRule::regex("(a+)+$")).evaluate(code), rejected(R::regexMismatch));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The same evaluator still accepts a fitting text of 4000 letters, so one aborted match leaves
    // nothing behind.
    EXPECT_EQ(evaluator.evaluate(std::string(4000, 'a')), accepted);
}

TEST(ScanFilter, EvaluatorKeepsItsOwnCopy) {
    ScanFilter settings = filter(ScanRule::regex("A\\d"));
    ScanFilterEvaluator evaluator(settings);
    // Changing the settings afterwards must not reach the evaluator, which goes on matching the
    // old pattern.
    settings.rule = ScanRule::regex("B\\d");
    EXPECT_EQ(evaluator.evaluate("A1"), accepted);
    EXPECT_EQ(evaluator.filter(), filter(ScanRule::regex("A\\d")));
}

TEST(ScanFilter, RuleJsonIsStrictAboutKindAndPattern) {
    // An unknown kind, even one that differs just by case, reads as any. A pattern next to another
    // kind is ignored. For a regex the spaces around the pattern are kept.
    struct Case {
        const char* json;
        ScanRule rule;
    } reads[] = {
        {R"({"kind":"numeric"})", ScanRule::numeric()},
        {R"({"kind":"gtin","pattern":"x"})", ScanRule::gtin()},
        {R"({"kind":"regex","pattern":" \\d "})", ScanRule::regex(" \\d ")},
        {R"({"kind":"any"})", ScanRule::any()},
        {R"({"kind":"ANY"})", ScanRule::any()},
        {R"({"kind":"Numeric"})", ScanRule::any()},
        {R"({"kind":"","extra":1})", ScanRule::any()},
    };
    for (const Case& c : reads) {
        EXPECT_EQ(nlohmann::json::parse(c.json).get<ScanRule>(), c.rule) << c.json;
    }
    // The kind must be present and be a string, and a regex needs a string pattern. Falling back
    // to any here would silently accept more codes.
    for (const char* bad : {R"({"kind":"regex"})", R"({"kind":"regex","pattern":3})", R"({})",
                            R"({"kind":1})", R"({"kind":null})", R"("numeric")", "[]"}) {
        EXPECT_THROW(nlohmann::json::parse(bad).get<ScanRule>(), nlohmann::json::exception) << bad;
    }
    for (const ScanRule& rule :
         {ScanRule::any(), ScanRule::numeric(), ScanRule::gtin(), ScanRule::regex("[0-9]{3}")}) {
        EXPECT_EQ(nlohmann::json(rule).get<ScanRule>(), rule);
    }
    // The pattern key is written for a regex and left out for the other kinds.
    EXPECT_EQ(nlohmann::ordered_json(ScanRule::regex("a+")).dump(), R"({"kind":"regex","pattern":"a+"})");
    EXPECT_EQ(nlohmann::ordered_json(ScanRule::gtin()).dump(), R"({"kind":"gtin"})");
}

TEST(ScanFilter, FilterJsonIsLenientPerKey) {
    // Unset lengths are left out of the text instead of being written as null.
    EXPECT_EQ(nlohmann::ordered_json(filter(ScanRule::gtin(), 4)).dump(),
              R"({"rule":{"kind":"gtin"},"minLength":4})");
    EXPECT_EQ(nlohmann::ordered_json(filter(ScanRule::any())).dump(), R"({"rule":{"kind":"any"}})");
    const ScanFilter full = filter(ScanRule::regex("\\d+"), 2, 9);
    EXPECT_EQ(nlohmann::json(full).get<ScanFilter>(), full);

    // A regex rule without a pattern throws when read by itself, but inside a filter it becomes
    // any and the maximum of 5 beside it survives. A length of 1.5 is dropped, not rounded.
    struct Case {
        const char* json;
        ScanFilter read;
    } reads[] = {
        {R"({})", filter(ScanRule::any())},
        {R"({"minLength":3})", filter(ScanRule::any(), 3)},
        {R"({"rule":{"kind":"regex"},"maxLength":5})", filter(ScanRule::any(), {}, 5)},
        {R"({"rule":"numeric","minLength":"3","maxLength":null})", filter(ScanRule::any())},
        {R"({"rule":{"kind":"numeric"},"minLength":1.5})", filter(ScanRule::numeric())},
    };
    for (const Case& c : reads) {
        EXPECT_EQ(nlohmann::json::parse(c.json).get<ScanFilter>(), c.read) << c.json;
    }
    // Defaults apply to the keys of an object; another type at the top level still throws.
    for (const char* bad : {"[]", "null", "\"any\""}) {
        EXPECT_THROW(nlohmann::json::parse(bad).get<ScanFilter>(), nlohmann::json::exception) << bad;
    }
}

} // namespace
} // namespace vantorel
