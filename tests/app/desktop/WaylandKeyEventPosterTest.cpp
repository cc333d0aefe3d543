#include "app/desktop/wayland/WaylandKeyEventPoster.h"
#include "app/output/TypingEngine.h"

#include "../output/OutputFakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

// Everything the poster does, in order, in one list.
struct Recorder final : PasteboardWriting {
    std::vector<std::string> events;
    // This key call (counted from 0 among all made) fails and does not go out, as when the
    // desktop ended the session before it.
    std::optional<std::size_t> failingCall;
    std::size_t attempts = 0;
    // The key calls that went out.
    std::size_t calls = 0;
    bool flushFails = false;
    // Key calls from this one on (counted from 0 among those that went out) go out, and the
    // desktop refuses them, or never answers them when `unanswered`.
    std::optional<std::size_t> refusedCall;
    bool unanswered = false;

    bool key(std::string kind, std::uint32_t value, bool pressed) {
        if (attempts++ == failingCall) {
            return false;
        }
        ++calls;
        events.push_back(kind + " " + std::to_string(value) + (pressed ? " down" : " up"));
        return true;
    }
    WaylandKeyEventPoster::Keyboard keyboard() {
        return {[this](std::uint32_t symbol, bool pressed) { return key("sym", symbol, pressed); },
                [this](std::uint32_t code, bool pressed) { return key("code", code, pressed); },
                [this] {
                    events.push_back("flush");
                    return !flushFails && !(refusedCall && calls > *refusedCall);
                },
                [this] { return std::uint64_t(calls); },
                [this](std::uint64_t mark) {
                    events.push_back("settle " + std::to_string(mark));
                    if (refusedCall && *refusedCall >= mark && *refusedCall < calls) {
                        return KeyAcceptance{*refusedCall, unanswered};
                    }
                    return KeyAcceptance{calls, false};
                }};
    }
    void write(const std::string& text) override { events.push_back("clipboard " + text); }
    void scheduleRestore() override { events.push_back("restore later"); }
    bool awaitTaken(std::chrono::milliseconds limit) override {
        events.push_back("await taken " + std::to_string(limit.count()));
        return true;
    }
    std::uint64_t reads() const override { return readCount; }
    bool awaitRead(std::uint64_t before, std::chrono::milliseconds limit) override {
        events.push_back("await read " + std::to_string(before) + " " + std::to_string(limit.count()));
        return readComes;
    }

    // Reads of the clipboard before the paste key: the desktop's copy, say.
    std::uint64_t readCount = 0;
    bool readComes = true;
};

struct Poster {
    Recorder recorder;
    WaylandKeyEventPoster poster{recorder.keyboard(), &recorder, [] { return std::uint16_t(55); },
                                 [this](std::chrono::milliseconds pause) {
                                     recorder.events.push_back("sleep " + std::to_string(pause.count()));
                                 }};
};

// The characters the layout has go as keysyms (the desktop finds the key and its level);
// the rest is pasted after every key before it has arrived, once the desktop has taken the
// clipboard over, and the paste key is the layout's "v" by position; the next write waits
// until the app read this one.
TEST(WaylandKeyEventPoster, KeysymsForTheLayoutsCharactersThePasteForTheRest) {
    struct Case {
        std::string name;
        std::uint16_t keyCode;
        std::uint64_t flags;
        std::u16string text;
        std::vector<std::string> events;
    };
    const std::vector<std::string> pasteKey{"code 29 down", "code 47 down", "code 47 up", "code 29 up",
                                            "flush"};
    const auto withSettle = [&] {
        std::vector<std::string> events{"await taken 1000", "await read 0 500", "sleep 60"};
        events.insert(events.end(), pasteKey.begin(), pasteKey.end());
        events.push_back("await read 2 1000");
        return events;
    };
    const auto pasted = [&](const std::string& text) {
        std::vector<std::string> events{"flush", "clipboard " + text};
        const std::vector<std::string> paste = withSettle();
        events.insert(events.end(), paste.begin(), paste.end());
        return events;
    };
    const std::vector<Case> cases{
        {"letter", 38, 0, u"a", {"sym 97 down", "sym 97 up"}},
        {"shifted letter", 38, KeyEventFlags::shift, u"A", {"sym 65 down", "sym 65 up"}},
        {"Latin-1 letter on the layout", 47, 0, u"é", {"sym 233 down", "sym 233 up"}},
        {"Cyrillic letter on the layout as its legacy keysym", 47, 0, u"Ж", {"sym 1782 down", "sym 1782 up"}},
        {"accented letter the layout lacks", 0, 0, u"é", pasted("é")},
        {"CJK", 0, 0, u"日", pasted("日")},
        {"emoji", 0, 0, u"\U0001F600", pasted("\xF0\x9F\x98\x80")},
        {"a character of two scalars with a key", 38, 0, u"e\u0301", pasted("e\xCC\x81")},
        {"Tab", 48, 0, u"", {"sym 65289 down", "sym 65289 up"}},
        {"Enter", 36, 0, u"", {"sym 65293 down", "sym 65293 up"}},
        {"the engine's paste keystroke", 55, KeyEventFlags::control, u"", withSettle()},
    };
    for (const Case& c : cases) {
        Poster p;
        p.recorder.readCount = 2;
        EXPECT_TRUE(p.poster.post(c.keyCode, c.flags, c.text)) << c.name;
        EXPECT_EQ(p.recorder.events, c.events) << c.name;
    }
}

// A desktop that reads every clipboard as soon as it took it over (GNOME's compositor keeps a
// copy): every paste waits for that read too, so that a late one is never taken for the app's.
// The first paste finds out whether the desktop does; a copy seen later says so too.
TEST(WaylandKeyEventPoster, ADesktopThatCopiesTheClipboardIsWaitedFor) {
    const auto paste = [](const std::string& waitForCopy, const std::string& appRead) {
        std::vector<std::string> events{"flush", "clipboard 日", "await taken 1000"};
        if (!waitForCopy.empty()) {
            events.push_back(waitForCopy);
        }
        for (const char* event :
             {"sleep 60", "code 29 down", "code 47 down", "code 47 up", "code 29 up", "flush"}) {
            events.push_back(event);
        }
        events.push_back(appRead);
        return events;
    };
    {
        Poster p;
        p.recorder.readCount = 1;
        EXPECT_TRUE(p.poster.post(0, 0, u"日"));
        EXPECT_EQ(p.recorder.events, paste("await read 0 500", "await read 1 1000"));
        p.recorder.events.clear();
        EXPECT_TRUE(p.poster.post(0, 0, u"日"));
        EXPECT_EQ(p.recorder.events, paste("await read 0 1000", "await read 1 1000"));
    }
    {
        Poster p;
        p.recorder.readComes = false;
        EXPECT_TRUE(p.poster.post(0, 0, u"日"));
        EXPECT_EQ(p.recorder.events, paste("await read 0 500", "await read 0 1000"));
        p.recorder.events.clear();
        EXPECT_TRUE(p.poster.post(0, 0, u"日"));
        EXPECT_EQ(p.recorder.events, paste("", "await read 0 1000")) << "a desktop without a copy";

        p.recorder.readCount = 1;
        p.recorder.events.clear();
        EXPECT_TRUE(p.poster.post(0, 0, u"日"));
        EXPECT_EQ(p.recorder.events.back(), "await read 1 1000") << "a late copy, seen before the key";
        p.recorder.events.clear();
        EXPECT_TRUE(p.poster.post(0, 0, u"日"));
        EXPECT_EQ(p.recorder.events, paste("await read 0 1000", "await read 1 1000"));
    }
}

TEST(WaylandKeyEventPoster, AFailedKeyOrDeliveryIsNeverReportedAsPosted) {
    {
        Poster p;
        p.recorder.failingCall = 1;
        EXPECT_FALSE(p.poster.post(38, 0, u"a")) << "the release did not go";
    }
    {
        Poster p;
        p.recorder.failingCall = 1;
        EXPECT_FALSE(p.poster.post(55, KeyEventFlags::control, u""));
        EXPECT_EQ(p.recorder.events,
                  (std::vector<std::string>{"await taken 1000", "await read 0 500", "sleep 60", "code 29 down",
                                            "code 47 up", "code 29 up"}))
            << "the paste key and Control come up though the paste key failed: it may have gone down";
    }
    {
        Poster p;
        p.recorder.flushFails = true;
        EXPECT_FALSE(p.poster.post(0, 0, u"日"));
        EXPECT_EQ(p.recorder.events, (std::vector<std::string>{"flush"}))
            << "nothing pasted after a lost key";
    }
    EXPECT_FALSE(Poster().poster.post(0, 0, u"")) << "no named key has code 0";
}

// Through the engine: a run that pasted a character gives the user's clipboard back at its
// end; a run whose keys the desktop refused (it ended the session under them) counts only the
// characters whose keys it took.
TEST(WaylandKeyEventPoster, ARunThroughTheEngine) {
    Poster p;
    testing::ManualClock clock;
    TypingEngine engine(p.poster, &p.recorder, clock);
    auto map = std::make_shared<KeyMap>();
    map->strokes.emplace("a", KeyStroke{38, false});
    TypingRequest request{
        {TypingStep::text("a日"), TypingStep::key(TypingKey::enter)}, TextDelivery::keystrokes, 0, map};
    const TypingCheck proceed = [](bool) { return TypingCheckResult::proceed; };
    EXPECT_EQ(engine.type(request, proceed, {}), (TypingResult{TypingCheckResult::proceed, 3, false}));
    p.poster.finishRun();
    ASSERT_GE(p.recorder.events.size(), 3u);
    EXPECT_EQ(p.recorder.events[0], "sym 97 down");
    EXPECT_EQ(p.recorder.events[3], "clipboard 日");
    EXPECT_EQ(p.recorder.events.back(), "restore later");
    EXPECT_EQ(*(p.recorder.events.end() - 2), "settle 0") << "the run waited for its keys";

    p.recorder.events.clear();
    p.poster.finishRun();
    EXPECT_TRUE(p.recorder.events.empty()) << "a run without a paste leaves the clipboard alone";

    // The second character's press is refused: one arrived.
    p.recorder.refusedCall = p.recorder.calls + 2;
    request.steps = {TypingStep::text("aaa")};
    EXPECT_EQ(engine.type(request, proceed, {}), (TypingResult{TypingCheckResult::cancelled, 1, true}));
}

// A character shows in the app on its key's press (a paste on the paste key's): when the
// session ends between that press and its release, the character arrived and counts. A press
// the portal never answered (it went away) may have arrived or not: the run says so.
TEST(WaylandKeyEventPoster, ACharacterCountsFromItsAcceptedPress) {
    struct Case {
        std::string name;
        std::string text;
        // The recorder's failing, refused or unanswered call, counted from the run's first.
        std::optional<std::size_t> failingCall;
        std::optional<std::size_t> refusedCall;
        bool unanswered;
        TypingResult expected;
    };
    // "ab": a down (0), a up (1), b down (2), b up (3). Pasted "日": Control down (0), the
    // paste key down (1) and up (2), Control up (3).
    const std::vector<Case> cases{
        {"ended after the second press, its release not sent", "ab", 3, {}, false,
         {TypingCheckResult::cancelled, 2, true}},
        {"the second release refused", "ab", {}, 3, false, {TypingCheckResult::proceed, 2, false}},
        {"the second press refused", "ab", {}, 2, false, {TypingCheckResult::cancelled, 1, true}},
        {"ended before the second press", "ab", 2, {}, false, {TypingCheckResult::cancelled, 1, true}},
        {"the second press never answered", "ab", {}, 2, true, {TypingCheckResult::cancelled, 1, true, true}},
        {"the second release never answered", "ab", {}, 3, true, {TypingCheckResult::proceed, 2, false}},
        {"ended after the paste key's press", "日", 2, {}, false, {TypingCheckResult::cancelled, 1, true}},
        {"the paste key's press never answered", "日", {}, 1, true,
         {TypingCheckResult::cancelled, 0, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Poster p;
        p.recorder.readCount = 1;
        p.recorder.failingCall = c.failingCall;
        p.recorder.refusedCall = c.refusedCall;
        p.recorder.unanswered = c.unanswered;
        testing::ManualClock clock;
        TypingEngine engine(p.poster, &p.recorder, clock);
        auto map = std::make_shared<KeyMap>();
        map->strokes = {{"a", KeyStroke{38, false}}, {"b", KeyStroke{56, false}}};
        const TypingRequest request{{TypingStep::text(c.text)}, TextDelivery::keystrokes, 0, map};
        EXPECT_EQ(engine.type(request, [](bool) { return TypingCheckResult::proceed; }, {}), c.expected);
    }
}

} // namespace
} // namespace vantorel
