/*
 * Pins how patterns are compiled and matched against a whole text, with three outcomes: whole,
 * none, and failed when no verdict could be reached. Classes such as \d are limited to ASCII while
 * the text is still read as UTF-8 scalars. Further tests hold the matching limits between two
 * bounds, tight enough to stop runaway patterns and wide enough for long codes.
 */
#include "core/codes/CompiledRegex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace vantorel {
namespace {

using Match = CompiledRegex::Match;

Match matchWhole(const std::string& pattern, const std::string& text) {
    auto regex = CompiledRegex::compile(pattern);
    // This records a failure and goes on, hence the guard on the next line. It also tells a
    // pattern that didn't compile from a match that gave up, as both return failed.
    EXPECT_TRUE(regex) << pattern;
    return regex ? regex->matchWhole(text) : Match::failed;
}

TEST(CompiledRegex, MatchesWholeTextWithAsciiClasses) {
    struct Case {
        std::string pattern;
        std::string text;
        Match result;
    } cases[] = {
        {"[0-9]{3}", "123", Match::whole},
        {"[0-9]{3}", "1234", Match::none},
        {"[0-9]{3}", "x123", Match::none},
        {"abc", "ABC", Match::none},
        {"a|ab", "ab", Match::whole}, // the end anchor makes the engine try the longer branch
        {"\\d+$", "12\n", Match::none},
        {"\\d+", "\xD9\xA1\xD9\xA2", Match::none}, // Arabic-Indic digits
        {"\\d+", "\xEF\xBC\x91", Match::none},     // full-width digit
        {"\\w+", "caf\xC3\xA9", Match::none},
        {"[[:alpha:]]+", "\xC3\xA9", Match::none},
        {"\\s", "\xC2\xA0", Match::none}, // no-break space
        {"\\s", "\t", Match::whole},
        {".", "\xC3\xA9", Match::whole},   // one scalar, not one byte
        {"..", "e\xCC\x81", Match::whole}, // a cluster is two scalars here
        {"\\x{E9}", "\xC3\xA9", Match::whole},
        {"", "", Match::whole},
        {"a*", "", Match::whole},
        {"\\d+", "12\xFF", Match::failed}, // ill-formed text is refused, not matched
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchWhole(c.pattern, c.text), c.result) << c.pattern << " on " << c.text;
    }
}

TEST(CompiledRegex, RefusesBadPatterns) {
    // (*UCP) would widen \d to Unicode digits, and \C matches a single byte and could split a
    // scalar. The last pattern is itself ill-formed UTF-8.
    for (const char* pattern : {"[0-9", "(", "a{2,1}", "\\", "(*UCP)\\d", "a\\Cb", "\xC3"}) {
        EXPECT_FALSE(CompiledRegex::compile(pattern)) << pattern;
    }
}

TEST(CompiledRegex, PatternCannotRaiseTheLimits) {
    // The pattern compiles, but its own limit has no effect. 64 letters can be divided among the
    // repeats in 2^63 ways, so the match has to be cut off.
    auto regex = CompiledRegex::compile("(*LIMIT_MATCH=4000000000)(a+)+$");
    ASSERT_TRUE(regex);
    EXPECT_EQ(regex->matchWhole(std::string(64, 'a') + "!"), Match::failed);
}

TEST(CompiledRegex, HostilePatternsStopWithinBoundedTime) {
    // Builds 200 groups, each repeated inside the next, around a single letter.
    std::string nested;
    for (int i = 0; i < 200; ++i) {
        nested += "(";
    }
    nested += "a";
    for (int i = 0; i < 200; ++i) {
        nested += ")*";
    }
    // Puts 5000 capturing groups, which may all match nothing, inside one repeated group.
    std::string manyGroups = "(?:";
    for (int i = 0; i < 5000; ++i) {
        manyGroups += "(a?)";
    }
    manyGroups += ")+";
    const std::string longA = std::string(5000, 'a') + "!";
    struct Case {
        std::string pattern;
        std::string text;
    } cases[] = {
        {"(a+)+$", std::string(40, 'a') + "!"}, {"(a+)+$", longA}, {"(a|aa)+$", longA},
        {"(x+x+)+y", std::string(5000, 'x')},   {nested, longA},   {manyGroups, longA},
    };
    for (const Case& c : cases) {
        // The clock also covers compiling, since matchWhole compiles the pattern on each call.
        auto start = std::chrono::steady_clock::now();
        // The result must be failed and not none: running into a limit proves nothing about the
        // text.
        EXPECT_EQ(matchWhole(c.pattern, c.text), Match::failed) << c.pattern.substr(0, 20);
        // Unbounded, the first of these alone runs for hours. Generous for sanitizer builds.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
            << c.pattern.substr(0, 20);
    }
}

TEST(CompiledRegex, LimitsLeaveRoomForTheLongestCodes) {
    // The lower bound for the limits: groups that repeat once per digit must still get through
    // 7089 digits.
    const std::string digits(7089, '7'); // a full numeric QR code
    for (const char* pattern :
         {"(\\d)+", "((\\d))+", "(?:(\\d)|(x)|(y)|(z))+", "(\\d\\d?)+", ".*", "[0-9]{7089}"}) {
        EXPECT_EQ(matchWhole(pattern, digits), Match::whole) << pattern;
    }
}

TEST(CompiledRegex, CopiesShareOneCompiledPattern) {
    auto regex = CompiledRegex::compile("[A-Z]{2}\\d+");
    ASSERT_TRUE(regex);
    CompiledRegex copy = *regex;
    // Dropping the original first shows that the copy keeps the compiled pattern alive by itself.
    regex.reset();
    EXPECT_EQ(copy.matchWhole("AB12"), Match::whole);
    EXPECT_EQ(copy.matchWhole("ab12"), Match::none);
}

} // namespace
} // namespace vantorel
