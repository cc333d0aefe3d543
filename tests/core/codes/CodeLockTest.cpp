/*
 * Covers a lock, the set of rules a scanned code must meet: symbology, character class, length
 * range and prefix. The tests follow it from learning by sample or reading from JSON, through
 * normalising, to checking a code and reporting the broken rule. Reading and normalising are
 * separate steps: reading keeps odd lengths as they are, and normalising repairs them. Two notions
 * of sameness are kept apart, full equality and equal rules.
 */
#include "core/codes/CodeLock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace vantorel {
namespace {

using Chars = CodeLock::Characters;
using Mismatch = CodeLock::Mismatch;

const std::string eAcuteDecomposed = "e\xCC\x81"; // one character, three bytes
const std::string eAcute = "\xC3\xA9";

// Builds a lock with a fixed id and name, so that comparing two whole locks in the tables depends
// on the rules passed in.
CodeLock lock(std::optional<Symbology> symbology, Chars characters = Chars::any,
              std::optional<std::int64_t> minLength = {}, std::optional<std::int64_t> maxLength = {},
              std::optional<std::string> prefix = {}) {
    CodeLock made;
    made.id = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    made.name = "Lock";
    made.symbology = symbology;
    made.characters = characters;
    made.minLength = minLength;
    made.maxLength = maxLength;
    made.prefix = std::move(prefix);
    return made;
}

TEST(CodeLock, ReportsTheFirstBrokenRuleInOrder) {
    const CodeLock shelf = lock(std::nullopt, Chars::digits, 8, 8, "40");
    const CodeLock retail = lock(Symbology::ean13, Chars::digits);
    struct Case {
        // This member hides the helper of the same name inside the struct only; the rows below
        // still call the function.
        CodeLock lock;
        std::string code;
        Symbology scanned;
        // No value means that the code passes. Emptiness is reported before a wrong type, and a
        // wrong type before wrong characters. A manual code skips the type test, but an unknown
        // one fails it when the lock names a type.
        std::optional<Mismatch> result;
    } cases[] = {
        {shelf, "4012345a", Symbology::code128, Mismatch::characters}, // before any length test
        {shelf, "401234", Symbology::code128, Mismatch::tooShort},
        {shelf, "401234567", Symbology::code128, Mismatch::tooLong},
        {shelf, "50123456", Symbology::code128, Mismatch::start},
        {shelf, "40123456", Symbology::code128, std::nullopt},
        {lock(std::nullopt), "", Symbology::code128, Mismatch::tooShort},
        {retail, "", Symbology::ean8, Mismatch::tooShort},   // emptiness comes first
        {retail, "abc", Symbology::code128, Mismatch::type}, // type before characters
        {retail, "96385074", Symbology::ean8, Mismatch::type},
        {retail, "036000291452", Symbology::upca, std::nullopt},
        {lock(Symbology::upca), "2012345678903", Symbology::ean13, std::nullopt},
        {retail, "abc", Symbology::manual, Mismatch::characters}, // manual skips the type test only
        {retail, "123", Symbology::unknown, Mismatch::type},
        {lock(std::nullopt), "123", Symbology::unknown, std::nullopt},
        {lock(std::nullopt, Chars::lettersAndDigits), "AB 1", Symbology::qr, Mismatch::characters},
        {lock(std::nullopt, Chars::lettersAndDigits), "AB-1", Symbology::qr, Mismatch::characters},
        {lock(std::nullopt, Chars::lettersAndDigits), eAcute + "1", Symbology::qr, Mismatch::characters},
        {lock(std::nullopt, Chars::lettersAndDigits), "Ab1", Symbology::qr, std::nullopt},
        {lock(std::nullopt, Chars::digits), "12\xEF\xBC\x93", Symbology::qr, Mismatch::characters},
        {lock(std::nullopt, Chars::any, {}, {}, ""), "x", Symbology::qr, std::nullopt},
        {lock(std::nullopt, Chars::any, {}, {}, "AB"), "ab12", Symbology::qr, Mismatch::start},
        // Lengths count characters, not bytes.
        {lock(std::nullopt, Chars::any, 2, 2), eAcuteDecomposed + "x", Symbology::qr, std::nullopt},
        {lock(std::nullopt, Chars::any, 3), eAcuteDecomposed + "x", Symbology::qr, Mismatch::tooShort},
        {lock(std::nullopt, Chars::any, {}, 1), "\r\n", Symbology::qr, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.lock.check(c.code, c.scanned), c.result) << c.code << " as " << rawValue(c.scanned);
        // matches must stay the exact opposite of check reporting a mismatch, so the two can't
        // drift apart.
        EXPECT_EQ(c.lock.matches(c.code, c.scanned), !c.result) << c.code;
    }
}

TEST(CodeLock, TreatsEan13AndUpcAAsOneFamily) {
    EXPECT_TRUE(CodeLock::symbologiesCompatible(Symbology::ean13, Symbology::upca));
    EXPECT_TRUE(CodeLock::symbologiesCompatible(Symbology::upca, Symbology::ean13));
    EXPECT_TRUE(CodeLock::symbologiesCompatible(Symbology::qr, Symbology::qr));
    EXPECT_FALSE(CodeLock::symbologiesCompatible(Symbology::ean13, Symbology::ean8));
    EXPECT_FALSE(CodeLock::symbologiesCompatible(Symbology::upca, Symbology::upce));

    using Set = std::set<Symbology>;
    // Both members of the family ask for EAN-13, so a lock on UPC-A doesn't list upca itself.
    EXPECT_EQ(lock(Symbology::upca).allowedSymbologies(), Set{Symbology::ean13});
    EXPECT_EQ(lock(Symbology::ean13).allowedSymbologies(), Set{Symbology::ean13});
    EXPECT_EQ(lock(Symbology::code39).allowedSymbologies(), Set{Symbology::code39});
    // No value stands for no restriction, which differs from an empty set that would allow
    // nothing.
    EXPECT_EQ(lock(std::nullopt).allowedSymbologies(), std::nullopt);

    // Rules are compared by family, so these two locks are the same although their stored
    // symbologies differ.
    EXPECT_TRUE(lock(Symbology::ean13).hasSameRules(lock(Symbology::upca)));
    EXPECT_FALSE(lock(Symbology::ean13).hasSameRules(lock(std::nullopt)));
    EXPECT_FALSE(lock(std::nullopt).hasSameRules(lock(Symbology::qr)));
}

TEST(CodeLock, SameRulesIgnoreIdentityAndEmptyPrefix) {
    CodeLock base = lock(Symbology::qr, Chars::digits, 2, 5);
    CodeLock renamed = base;
    renamed.id = Uuid::random();
    renamed.name = "Other";
    // A missing prefix and an empty one restrict nothing, so the rules are equal while the locks
    // are not.
    renamed.prefix = "";
    EXPECT_TRUE(base.hasSameRules(renamed));
    EXPECT_NE(base, renamed);

    // Lambdas without captures convert to plain function pointers, which lets the list hold them.
    // Each one alters a single rule.
    for (auto change : std::initializer_list<void (*)(CodeLock&)>{
             [](CodeLock& l) { l.characters = Chars::any; },
             [](CodeLock& l) { l.minLength.reset(); },
             [](CodeLock& l) { l.maxLength = 6; },
             [](CodeLock& l) { l.prefix = "1"; },
             [](CodeLock& l) { l.symbology = Symbology::aztec; },
         }) {
        // A fresh copy per change keeps the changes from adding up, so each must be noticed on its
        // own.
        CodeLock changed = base;
        change(changed);
        EXPECT_FALSE(base.hasSameRules(changed));
    }
}

TEST(CodeLock, LearnsFromASample) {
    const Uuid id = Uuid::random();
    struct Case {
        std::string code;
        Symbology symbology;
        // Manual and unknown samples say nothing about the type of later scans, so no symbology is
        // learnt from them.
        std::optional<Symbology> lockSymbology;
        // The narrowest class that fits the sample: digits, then letters and digits, then any. An
        // empty sample gives any.
        Chars characters;
        // Serves as both minimum and maximum, counted in characters: the four bytes of the last
        // row give 2. An empty sample sets no length, as otherwise the lock would demand 0.
        std::optional<std::int64_t> length;
    } cases[] = {
        {"ABC123", Symbology::code128, Symbology::code128, Chars::lettersAndDigits, 6},
        {"0123", Symbology::manual, std::nullopt, Chars::digits, 4},
        {"AB-1", Symbology::qr, Symbology::qr, Chars::any, 4},
        {"", Symbology::unknown, std::nullopt, Chars::any, std::nullopt},
        {eAcuteDecomposed + "1", Symbology::qr, Symbology::qr, Chars::any, 2},
    };
    for (const Case& c : cases) {
        CodeLock learnt = CodeLock::fromSample(c.code, c.symbology, "Sample", id);
        EXPECT_EQ(learnt.id, id);
        EXPECT_EQ(learnt.name, "Sample");
        EXPECT_EQ(learnt.symbology, c.lockSymbology) << c.code;
        EXPECT_EQ(learnt.characters, c.characters) << c.code;
        EXPECT_EQ(learnt.minLength, c.length) << c.code;
        EXPECT_EQ(learnt.maxLength, c.length) << c.code;
        EXPECT_EQ(learnt.prefix, std::nullopt);
    }
}

TEST(CodeLock, NormalizesSettings) {
    // Prefixes and names are cut to 40 characters; substr(10) leaves just that many.
    const std::string fifty(50, 'n');
    // Lengths below 1 are raised to 1 and a reversed range is swapped, so 9 to 3 becomes 3 to 9. A
    // prefix loses leading white space but keeps trailing: "\n\t40 " becomes "40 ". Trimming comes
    // before the cut, or the prefix of a space and fifty letters would keep 39 letters instead of
    // 40.
    struct Case {
        CodeLock in;
        CodeLock out;
    } cases[] = {
        {lock(Symbology::qr, Chars::any, 0, {}), lock(Symbology::qr, Chars::any, 1, {})},
        {lock(Symbology::qr, Chars::any, {}, -3), lock(Symbology::qr, Chars::any, {}, 1)},
        {lock(Symbology::qr, Chars::any, 9, 3), lock(Symbology::qr, Chars::any, 3, 9)},
        {lock(Symbology::manual, Chars::digits), lock(std::nullopt, Chars::digits)},
        {lock(Symbology::unknown), lock(std::nullopt)},
        {lock(std::nullopt, Chars::any, {}, {}, "  "), lock(std::nullopt)},
        {lock(std::nullopt, Chars::any, {}, {}, ""), lock(std::nullopt)},
        {lock(std::nullopt, Chars::any, {}, {}, "\n\t40 "), lock(std::nullopt, Chars::any, {}, {}, "40 ")},
        {lock(std::nullopt, Chars::any, {}, {}, " " + fifty),
         lock(std::nullopt, Chars::any, {}, {}, fifty.substr(10))},
    };
    for (const Case& c : cases) {
        // The name takes part in the comparison, so this also shows that "Lock" isn't replaced by
        // the fallback.
        EXPECT_EQ(c.in.normalized("Fallback"), c.out);
    }

    // Names are trimmed at both ends, unlike prefixes, and the fallback steps in when nothing is
    // left. In the last row 39 letters and the accented one make 40 characters in 42 bytes, so a
    // cut by bytes would break the letter.
    struct NameCase {
        std::string name;
        std::string normalized;
    } names[] = {
        {"   ", "Fallback"},
        {"\n", "Fallback"},
        {" Shelf\n", "Shelf"},
        {fifty, fifty.substr(10)},
        {std::string(39, 'a') + eAcuteDecomposed + "b",
         std::string(39, 'a') + eAcuteDecomposed}, // cut by characters
    };
    for (const NameCase& c : names) {
        CodeLock named = lock(std::nullopt);
        named.name = c.name;
        EXPECT_EQ(named.normalized("Fallback").name, c.normalized) << c.name;
    }
}

TEST(CodeLock, EffectivePrefixDropsEmpty) {
    EXPECT_EQ(lock(std::nullopt).effectivePrefix(), std::nullopt);
    EXPECT_EQ(lock(std::nullopt, Chars::any, {}, {}, "").effectivePrefix(), std::nullopt);
    // A leading space is kept: this drops an empty prefix but doesn't trim, which is left to
    // normalized.
    EXPECT_EQ(lock(std::nullopt, Chars::any, {}, {}, " 4").effectivePrefix(), " 4");
}

TEST(CodeLock, WritesSetKeysOnly) {
    CodeLock bare = lock(std::nullopt);
    // The ordered type keeps keys in the order they were written, so the whole text can be
    // compared.
    nlohmann::ordered_json written = bare;
    EXPECT_EQ(written.dump(),
              R"({"id":"00000000-0000-4000-8000-000000000001","name":"Lock","characters":"any"})");

    // The empty prefix is a set value: it is written and must come back as empty, not as missing,
    // for the round trip to be equal.
    CodeLock full = lock(Symbology::upca, Chars::lettersAndDigits, 2, 9, "");
    written = full;
    EXPECT_EQ(written.dump(),
              R"({"id":"00000000-0000-4000-8000-000000000001","name":"Lock","symbology":"upca",)"
              R"("characters":"lettersAndDigits","minLength":2,"maxLength":9,"prefix":""})");
    EXPECT_EQ(written.get<CodeLock>(), full);
    // The plain json type sorts its keys, so reading must not depend on their order.
    EXPECT_EQ(nlohmann::json(full).get<CodeLock>(), full);
}

// A lock with every rule at its default.
CodeLock plain(Uuid id, std::string name) {
    CodeLock made;
    made.id = id;
    made.name = std::move(name);
    return made;
}

TEST(CodeLock, ReadsEachKeyLeniently) {
    // Every other key at its default: no symbology, any, no lengths, no prefix.
    CodeLock onlyName = nlohmann::json::parse(R"({"name":"Shelf"})").get<CodeLock>();
    // The id is random when the key is missing, so it has to be taken from the lock itself for the
    // comparison.
    EXPECT_EQ(onlyName, plain(onlyName.id, "Shelf"));
    EXPECT_NE(onlyName.id,
              nlohmann::json::parse(R"({"name":"Shelf"})").get<CodeLock>().id); // fresh each time

    CodeLock lowerId =
        nlohmann::json::parse(R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f"})").get<CodeLock>();
    EXPECT_EQ(lowerId.id.description(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

    CodeLock bad =
        nlohmann::json::parse(R"({"id":"not-a-uuid","name":7,"symbology":"EAN13","characters":"DIGITS",
        "minLength":"3","maxLength":2.5,"prefix":["4"]})")
            .get<CodeLock>();
    // One bad value doesn't spoil the rest: each key falls back to its own default. Names of
    // symbologies and classes are matched by exact case, and numbers in strings or with fractions
    // are refused, not converted.
    EXPECT_EQ(bad, plain(bad.id, ""));
    EXPECT_EQ(bad.id.description()[14], '4'); // a fresh random id

    struct Case {
        // Holds JSON source text, quotes included, so that null can stand in the same table as the
        // strings.
        const char* symbology;
        std::optional<Symbology> read;
    } symbologies[] = {
        {"\"manual\"", std::nullopt},    {"\"unknown\"", std::nullopt}, {"\" ean13\"", std::nullopt},
        {"\"ean13\"", Symbology::ean13}, {"\"upca\"", Symbology::upca}, {"null", std::nullopt},
    };
    for (const Case& c : symbologies) {
        auto json = nlohmann::json::parse(std::string(R"({"symbology":)") + c.symbology + "}");
        EXPECT_EQ(json.get<CodeLock>().symbology, c.read) << c.symbology;
    }

    // 18446744073709551615 exceeds the signed 64-bit range and is dropped, yet the other key is
    // still read. The -2 is kept as it is; raising it to 1 is left to normalized.
    EXPECT_EQ(nlohmann::json::parse(R"({"minLength":-2,"maxLength":18446744073709551615})")
                  .get<CodeLock>()
                  .minLength,
              -2);
    EXPECT_EQ(nlohmann::json::parse(R"({"maxLength":18446744073709551615})").get<CodeLock>().maxLength,
              std::nullopt);

    // Leniency ends at the top level: a value that isn't an object throws instead of giving a
    // default lock.
    for (const char* notAnObject : {"[]", "\"lock\"", "null", "3"}) {
        EXPECT_THROW(nlohmann::json::parse(notAnObject).get<CodeLock>(), nlohmann::json::exception)
            << notAnObject;
    }
}

} // namespace
} // namespace vantorel
