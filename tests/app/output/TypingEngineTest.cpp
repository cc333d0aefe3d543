/*
 * Drives TypingEngine against a fake poster, pasteboard and clock, so the exact events, writes and
 * sleeps of a run can be compared without real input. A test hands over steps, and the engine asks
 * a check callback before each key whether to go on, posts the key, and returns why it ended, how
 * many units went out and whether a post failed. The fixture's poster, checks and stop source are
 * shared state that outlives a single run, so a test that runs the engine more than once has to
 * reset what it compares. Later tests cover pasting, failed or refused posts and stops, and the
 * last one checks the table of named keys.
 */
#include "app/output/TypingEngine.h"

#include "OutputFakes.h"
#include "core/base/Unicode.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::FakePasteboard;
using testing::FakePoster;
using testing::ManualClock;
using testing::PostedKey;

// A few keys of a US layout, as the platform layer would build them.
std::shared_ptr<const KeyMap> usMap() {
    // "v" and the Command-V code are both 55 here, so this map alone can't show which of the two a
    // paste used. The paste test changes one of them for that reason.
    auto map = std::make_shared<KeyMap>();
    map->strokes = {{"a", {38, false}}, {"A", {38, true}}, {"v", {55, false}}, {"1", {10, false}}};
    map->layoutID = "us";
    map->commandVKeyCode = 55;
    return map;
}

class TypingEngineTest : public ::testing::Test {
  protected:
    // Runs the fixture's engine with the check and stop source as they are at the moment of the
    // call, so a test may replace `check` or request a stop first. The default map is built anew
    // for each call.
    TypingResult type(std::vector<TypingStep> steps, TextDelivery delivery = TextDelivery::keystrokes,
                      std::int64_t delay = 0, std::shared_ptr<const KeyMap> map = usMap()) {
        TypingRequest request{std::move(steps), delivery, delay, std::move(map)};
        return engine.type(request, check, stop.get_token());
    }

    FakePoster poster;
    FakePasteboard pasteboard;
    ManualClock clock;
    // The engine works on these very fakes, not on copies: tests set poster.failFrom or assign a
    // new FakePoster after this point and the next run obeys it. The fakes are declared above the
    // engine so that they exist before it and outlive it.
    TypingEngine engine{poster, &pasteboard, clock};
    std::stop_source stop;
    std::vector<bool> checks;
    TypingCheck check = [this](bool checkFocus) {
        checks.push_back(checkFocus);
        return TypingCheckResult::proceed;
    };
};

TEST_F(TypingEngineTest, MappedCharactersGoOutOnTheirKeyWithShiftAndText) {
    EXPECT_EQ(type({TypingStep::text("aA")}), (TypingResult{TypingCheckResult::proceed, 2, false}));
    // Shift travels as an event flag on the same key code: "a" and "A" both use 38, and each event
    // also carries its own text.
    EXPECT_EQ(poster.posts, (std::vector<PostedKey>{{38, 0, u"a"}, {38, KeyEventFlags::shift, u"A"}}));
    EXPECT_EQ(checks, (std::vector<bool>{false, false}));
}

TEST_F(TypingEngineTest, UnmappedCharactersGoOutAsTextInChunksOfAtMostTwentyUnits) {
    // A family emoji of seven scalars (four pairs and three joiners): 11 units, one event.
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
    // Thirteen flag-tag scalars after a black flag: 2 + 12 * 2 = 26 units in one character.
    std::string tagged = "\U0001F3F4";
    for (char32_t tag : U"\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E0067\U000E0067\U000E0067"
                        U"\U000E0067\U000E0067\U000E0067\U000E007F") {
        // A range-for over a string literal also visits its terminating zero, which must not be
        // appended to the text.
        if (tag != 0) {
            unicode::appendScalar(tagged, tag);
        }
    }
    ASSERT_EQ(unicode::characterCount(tagged), 1u);

    // The count is in characters, not events: é, the family and the tagged flag make 3, though the
    // flag takes two posts and the total is 4. Events that carry only text use key code 0.
    EXPECT_EQ(type({TypingStep::text("é" + family + tagged)}).count, 3);
    ASSERT_EQ(poster.posts.size(), 4u);
    EXPECT_EQ(poster.posts[0], (PostedKey{0, 0, u"é"}));
    EXPECT_EQ(poster.posts[1].unicode.size(), 11u);
    // The split falls at the last scalar boundary at or before 20 units.
    EXPECT_EQ(poster.posts[2].unicode.size(), 20u);
    // Each scalar of the flag is a surrogate pair, so ten of them fill the first 20 units exactly
    // and the remaining three give 6.
    EXPECT_EQ(poster.posts[3].unicode.size(), 6u);
    EXPECT_EQ(utf16Chunks(tagged).size(), 2u);
}

// A stroke in the map is not enough to use its key: the text must also fit one event. Here "a"
// plus 21 accents is 22 units, so the mapping to 38 is passed over and the character goes out with
// key code 0 in chunks of 20 and 2, still counted once.
TEST_F(TypingEngineTest, AMappedCharacterThatNeedsTwoChunksGoesOutAsText) {
    std::string longA = "a";
    for (int i = 0; i < 21; ++i) {
        longA += "\u0301"; // combining acute: one unit each, still one character
    }
    auto map = std::make_shared<KeyMap>(*usMap());
    map->strokes[longA] = {38, false};
    EXPECT_EQ(type({TypingStep::text(longA)}, TextDelivery::keystrokes, 0, map).count, 1);
    ASSERT_EQ(poster.posts.size(), 2u);
    EXPECT_EQ(poster.posts[0].keyCode, 0);
    EXPECT_EQ(poster.posts[0].unicode.size(), 20u);
    EXPECT_EQ(poster.posts[1].unicode.size(), 2u);
}

// The 15 ms pace follows each key, while an explicit delay adds its own sleep and no pace. Left
// gives 15, the delays of 0 and -5 give nothing, then come 250, 15 for "1" and 15 for enter.
// Delays are neither counted nor checked. Named keys ask the check to look at the focus, text
// characters don't.
TEST_F(TypingEngineTest, NamedKeysDelaysAndPacing) {
    const TypingResult result =
        type({TypingStep::key(TypingKey::left), TypingStep::delay(0), TypingStep::delay(-5),
              TypingStep::delay(250), TypingStep::text("1"), TypingStep::key(TypingKey::enter)},
             TextDelivery::keystrokes, 15);
    EXPECT_EQ(result, (TypingResult{TypingCheckResult::proceed, 3, false}));
    EXPECT_EQ(poster.posts, (std::vector<PostedKey>{{123, 0xA00000, u""}, {10, 0, u"1"}, {36, 0, u""}}));
    EXPECT_EQ(checks, (std::vector<bool>{true, false, true}));
    EXPECT_EQ(clock.sleeps(), (std::vector<std::chrono::milliseconds>{15ms, 250ms, 15ms, 15ms}));
}

TEST_F(TypingEngineTest, EmptyRequestAndEmptyTextDoNothing) {
    EXPECT_EQ(type({}), (TypingResult{TypingCheckResult::proceed, 0, false}));
    EXPECT_EQ(type({TypingStep::text("")}), (TypingResult{TypingCheckResult::proceed, 0, false}));
    EXPECT_TRUE(poster.posts.empty());
    EXPECT_TRUE(checks.empty());
}

// The check runs before its key, so when the third one answers secureInput two keys are already
// out and the third is never posted. The run returns the check's own answer, and the failure flag
// stays false because no post failed.
TEST_F(TypingEngineTest, ACheckOtherThanProceedEndsTheRunWithTheCountSoFar) {
    check = [this](bool checkFocus) {
        checks.push_back(checkFocus);
        return checks.size() == 3 ? TypingCheckResult::secureInput : TypingCheckResult::proceed;
    };
    EXPECT_EQ(type({TypingStep::text("aaaa")}), (TypingResult{TypingCheckResult::secureInput, 2, false}));
    EXPECT_EQ(poster.posts.size(), 2u);
}

// The paste key is the map's Command-V code if it has one, else the key of an unshifted "v", else
// the fallback code. The pause after it is the requested delay but at least 120 ms: 4 becomes 120
// and 200 stays 200. A paste counts the characters of its text, so "abcdé1" is 6 for a single key
// event.
TEST_F(TypingEngineTest, PasteWritesChecksPressesControlVAndPauses) {
    struct Case {
        std::int64_t delay;
        std::shared_ptr<const KeyMap> map;
        std::uint16_t pasteKey;
        std::chrono::milliseconds pause;
    };
    auto noCommandV = std::make_shared<KeyMap>(*usMap());
    noCommandV->commandVKeyCode.reset();
    noCommandV->strokes["v"] = {60, false};
    // Copied from the map without a Command-V code, so the shifted "v" is the only candidate left
    // and the fallback has to step in.
    auto shiftedV = std::make_shared<KeyMap>(*noCommandV);
    shiftedV->strokes["v"] = {60, true};
    const Case cases[] = {
        {4, usMap(), 55, 120ms},
        {200, usMap(), 55, 200ms},
        {0, noCommandV, 60, 120ms},
        {0, shiftedV, TypingEngine::fallbackPasteKeyCode, 120ms},
        {0, std::make_shared<KeyMap>(), TypingEngine::fallbackPasteKeyCode, 120ms},
    };
    // Each case gets its own fakes because posts, writes and sleeps accumulate, and the
    // comparisons below are against the whole lists.
    for (const Case& c : cases) {
        FakePoster casePoster;
        FakePasteboard casePasteboard;
        ManualClock caseClock;
        TypingEngine caseEngine(casePoster, &casePasteboard, caseClock);
        std::vector<bool> caseChecks;
        const TypingCheck caseCheck = [&](bool focus) {
            caseChecks.push_back(focus);
            return TypingCheckResult::proceed;
        };
        const TypingResult result = caseEngine.type(
            {{TypingStep::text("abcdé1")}, TextDelivery::paste, c.delay, c.map}, caseCheck, {});
        EXPECT_EQ(result, (TypingResult{TypingCheckResult::proceed, 6, false}));
        EXPECT_EQ(casePasteboard.writes, std::vector<std::string>{"abcdé1"});
        EXPECT_EQ(casePoster.posts, (std::vector<PostedKey>{{c.pasteKey, KeyEventFlags::control, u""}}));
        EXPECT_EQ(caseChecks, (std::vector<bool>{false, true}));
        EXPECT_EQ(caseClock.sleeps(), std::vector<std::chrono::milliseconds>{c.pause});
        EXPECT_EQ(casePasteboard.restoresScheduled, 1);
    }
}

// Typing an empty text does nothing at all, but pasting one still replaces the clipboard and
// presses the key, with a count of 0.
TEST_F(TypingEngineTest, PasteOfEmptyTextIsStillWrittenAndPasted) {
    EXPECT_EQ(type({TypingStep::text("")}, TextDelivery::paste).count, 0);
    EXPECT_EQ(pasteboard.writes, std::vector<std::string>{""});
    EXPECT_EQ(poster.posts.size(), 1u);
}

// The check that looks at the focus comes between the write and the key press. When it refuses,
// the clipboard has already been replaced, so the restore must be scheduled even though no key was
// posted.
TEST_F(TypingEngineTest, PasteStoppedAfterTheWriteStillSchedulesTheRestore) {
    check = [](bool checkFocus) {
        return checkFocus ? TypingCheckResult::focusElsewhere : TypingCheckResult::proceed;
    };
    EXPECT_EQ(type({TypingStep::text("abc")}, TextDelivery::paste),
              (TypingResult{TypingCheckResult::focusElsewhere, 0, false}));
    EXPECT_EQ(pasteboard.writes.size(), 1u);
    EXPECT_TRUE(poster.posts.empty());
    EXPECT_EQ(pasteboard.restoresScheduled, 1);
}

// With no pasteboard the run ends before the first check. The failure flag stays false, since no
// key event was tried.
TEST_F(TypingEngineTest, PasteWithoutAPasteboardIsCancelled) {
    TypingEngine withoutPasteboard(poster, nullptr, clock);
    const TypingResult result = withoutPasteboard.type(
        {{TypingStep::text("ab"), TypingStep::text("cd")}, TextDelivery::paste, 0, usMap()}, check, {});
    EXPECT_EQ(result, (TypingResult{TypingCheckResult::cancelled, 0, false}));
    EXPECT_TRUE(checks.empty());
}

TEST_F(TypingEngineTest, AFailedPostEndsTheRunWithoutCountingTheUnit) {
    testing::LogCapture logs;
    // failFrom is an index into the poster's posts, counted from 0: with 2, the first two keys go
    // out and the third fails.
    poster.failFrom = 2;
    EXPECT_EQ(type({TypingStep::text("aaaa")}), (TypingResult{TypingCheckResult::cancelled, 2, true}));
    EXPECT_EQ(checks.size(), 4u) << "one before each key, one after the failure";
    EXPECT_TRUE(logs.contains("system", "typing stopped: a key event could not be posted"));

    poster.posts.clear();
    // Now even the first post fails. For the paste, that happens after the write, so the restore
    // is still due while the count stays 0.
    poster.failFrom = 0;
    EXPECT_EQ(type({TypingStep::text("ab")}, TextDelivery::paste),
              (TypingResult{TypingCheckResult::cancelled, 0, true}));
    EXPECT_EQ(pasteboard.restoresScheduled, 1);
    EXPECT_EQ(type({TypingStep::key(TypingKey::tab)}), (TypingResult{TypingCheckResult::cancelled, 0, true}));
}

// A poster refuses a key when a password prompt took the keyboard after the check before it: the
// check, asked again, names the prompt, and the key is not counted. A stop or a check that still
// sees nothing leaves it a failed post.
TEST_F(TypingEngineTest, AKeyRefusedAfterItsCheckEndsTheRunForWhatTheCheckThenSees) {
    for (const TypingCheckResult seen : {TypingCheckResult::secureInput, TypingCheckResult::targetLost,
                                         TypingCheckResult::cancelled, TypingCheckResult::proceed}) {
        SCOPED_TRACE(static_cast<int>(seen));
        poster.posts.clear();
        poster.failFrom = 2;
        bool refused = false;
        // The check says proceed until the poster reports the failure, and only then gives `seen`.
        // The new answer can therefore only come from asking again after the refusal, not from the
        // check before the key.
        poster.onFail = [&] { refused = true; };
        check = [&](bool) { return refused ? seen : TypingCheckResult::proceed; };
        // Only these two answers replace the failure: the result then carries the check's reason
        // and a false flag. For the other two it stays cancelled with the flag set. The count is 2
        // in all four cases.
        const bool named = seen == TypingCheckResult::secureInput || seen == TypingCheckResult::targetLost;
        const TypingResult expected =
            named ? TypingResult{seen, 2, false} : TypingResult{TypingCheckResult::cancelled, 2, true};
        EXPECT_EQ(type({TypingStep::text("aaaa")}), expected);
    }
}

// Keys that went out without waiting for the session's answers count only once it took them,
// whole units only, whether the run ended, stopped at a check or at a failed post.
TEST_F(TypingEngineTest, TheCountIsWhatTheSessionAccepted) {
    struct Case {
        const char* name;
        std::vector<TypingStep> steps;
        TextDelivery delivery;
        // Both indexes count the run's own posts from 0. A failed post is reported at once and
        // ends the run there, while a refused one looks sent and shows up only when the run
        // settles its posts.
        std::optional<std::size_t> refusedFrom;
        std::optional<std::size_t> failFrom;
        // The check at which the run is paused (counted from 1).
        std::size_t pausedAt;
        TypingResult expected;
        // The session never answers the posts from `refusedFrom` on, rather than refusing them.
        bool unanswered = false;
    };
    // Refusals outrank the reason the run stopped. In the pause at check 4, three keys are out but
    // only the first was taken, so the result is cancelled with 1, not paused with 3. In the paste
    // cases post 0 is the paste key and is worth all 3 characters, so losing only the enter after
    // it leaves 3.
    const std::vector<Case> cases{
        {"all taken",
         {TypingStep::text("aaaa")},
         TextDelivery::keystrokes,
         {},
         {},
         0,
         {TypingCheckResult::proceed, 4, false}},
        {"refused from the third",
         {TypingStep::text("aaaa")},
         TextDelivery::keystrokes,
         2,
         {},
         0,
         {TypingCheckResult::cancelled, 2, true}},
        {"a refusal found at a pause",
         {TypingStep::text("aaaa")},
         TextDelivery::keystrokes,
         1,
         {},
         4,
         {TypingCheckResult::cancelled, 1, true}},
        {"a pause with everything taken",
         {TypingStep::text("aaaa")},
         TextDelivery::keystrokes,
         {},
         {},
         3,
         {TypingCheckResult::paused, 2, false}},
        {"a refusal before a post that failed",
         {TypingStep::text("aaaa")},
         TextDelivery::keystrokes,
         1,
         3,
         0,
         {TypingCheckResult::cancelled, 1, true}},
        {"a paste taken, its key refused",
         {TypingStep::text("abc"), TypingStep::key(TypingKey::enter)},
         TextDelivery::paste,
         1,
         {},
         0,
         {TypingCheckResult::cancelled, 3, true}},
        {"the paste key refused",
         {TypingStep::text("abc"), TypingStep::key(TypingKey::enter)},
         TextDelivery::paste,
         0,
         {},
         0,
         {TypingCheckResult::cancelled, 0, true}},
        {"never answered from the third: it may have arrived",
         {TypingStep::text("aaaa")},
         TextDelivery::keystrokes,
         2,
         {},
         0,
         {TypingCheckResult::cancelled, 2, true, true},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poster = FakePoster();
        // An earlier run's posts: this run's marks start after them.
        poster.posts.resize(5);
        // The five placeholder posts shift the indexes: refusedFrom 2 becomes 7, the third key of
        // this run.
        if (c.refusedFrom) {
            poster.refusedFrom = 5 + *c.refusedFrom;
        }
        poster.refusalUnanswered = c.unanswered;
        if (c.failFrom) {
            poster.failFrom = 5 + *c.failFrom;
        }
        // pausedAt is compared with the size of this list, so checks left from the case before
        // would move the pause. A pausedAt of 0 never matches, because the size is at least 1
        // after the push.
        checks.clear();
        check = [this, &c](bool checkFocus) {
            checks.push_back(checkFocus);
            return checks.size() == c.pausedAt ? TypingCheckResult::paused : TypingCheckResult::proceed;
        };
        EXPECT_EQ(type(c.steps, c.delivery), c.expected);
        EXPECT_EQ(poster.settledSince, std::vector<std::uint64_t>{5}) << "settled once, from the run's start";
    }
}

// The stop is requested before the run, so the 5000 ms delay ends at once and the manual clock
// doesn't move. The delay itself reports nothing: the check before "a" does, and no key goes out.
TEST_F(TypingEngineTest, AStopCutsPausesShortAndTheNextCheckReportsIt) {
    stop.request_stop();
    check = [this](bool) {
        return stop.stop_requested() ? TypingCheckResult::cancelled : TypingCheckResult::proceed;
    };
    EXPECT_EQ(type({TypingStep::delay(5000), TypingStep::text("a")}),
              (TypingResult{TypingCheckResult::cancelled, 0, false}));
    EXPECT_EQ(clock.now(), ManualClock().now());
}

// Walks one table through every conversion in both directions: output key to typing key, name to
// key and back, and code to key and back. The arrows carry 0xA00000, which is the 0x800000 of the
// other navigation keys plus 0x200000.
TEST(TypingKeyTest, CodesFlagsNamesAndTemplateKeys) {
    struct Case {
        OutputKey outputKey;
        TypingKey key;
        std::string_view name;
        std::uint16_t code;
        std::uint64_t flags;
    };
    const Case cases[] = {
        {OutputKey::enter, TypingKey::enter, "enter", 36, 0},
        {OutputKey::tab, TypingKey::tab, "tab", 48, 0},
        {OutputKey::space, TypingKey::space, "space", 49, 0},
        {OutputKey::escape, TypingKey::escape, "escape", 53, 0},
        {OutputKey::backspace, TypingKey::backspace, "backspace", 51, 0},
        {OutputKey::forwardDelete, TypingKey::forwardDelete, "forwardDelete", 117, 0x800000},
        {OutputKey::left, TypingKey::left, "left", 123, 0xA00000},
        {OutputKey::right, TypingKey::right, "right", 124, 0xA00000},
        {OutputKey::down, TypingKey::down, "down", 125, 0xA00000},
        {OutputKey::up, TypingKey::up, "up", 126, 0xA00000},
        {OutputKey::home, TypingKey::home, "home", 115, 0x800000},
        {OutputKey::end, TypingKey::end, "end", 119, 0x800000},
        {OutputKey::pageUp, TypingKey::pageUp, "pageUp", 116, 0x800000},
        {OutputKey::pageDown, TypingKey::pageDown, "pageDown", 121, 0x800000},
    };
    // A key added to the engine without a row here fails at this line instead of going unchecked.
    ASSERT_EQ(allTypingKeys().size(), std::size(cases));
    for (const Case& c : cases) {
        EXPECT_EQ(typingKey(c.outputKey), c.key) << c.name;
        EXPECT_EQ(rawValue(c.key), c.name);
        EXPECT_EQ(typingKeyFromRawValue(c.name), c.key);
        EXPECT_EQ(keyCode(c.key), c.code) << c.name;
        EXPECT_EQ(eventFlags(c.key), c.flags) << c.name;
        EXPECT_EQ(typingKeyForCode(c.code), c.key);
    }
    // Names are matched with their case, and 0, the code that text events carry, belongs to no
    // named key.
    EXPECT_EQ(typingKeyFromRawValue("Enter"), std::nullopt);
    EXPECT_EQ(typingKeyForCode(0), std::nullopt);
}

} // namespace
} // namespace vantorel
