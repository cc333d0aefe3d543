/*
 * Runs barcode scans through an OutputPipeline built on fakes and checks the returned outcome, the
 * posts that went out and how long it waited. Each test fills a World, changes its settings or
 * hooks, calls handle and compares the result with an Expected. Hooks on the countdown, on each
 * post, on the input source switch and on the clock's sleeps let a test change the world in the
 * middle of a run. Scans handled by one World share its pipeline, so burst state carries over from
 * one to the next, while table-driven tests build a new World for each case.
 */
#include "app/output/OutputPipeline.h"

#include "OutputFakes.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::FakeEnvironment;
using testing::FakeExecutor;
using testing::FakeNotices;
using testing::FakePasteboard;
using testing::FakePoster;
using testing::ManualClock;

// The fields are the pid, the app id, the display name and the window classes. The policy cases
// match this app by either of the last two kinds of id: "org.gnome.TextEditor" or its window class
// "gnome-text-editor", both regardless of case.
const AppIdentity editor{200, "org.gnome.TextEditor", "Text Editor", {"gnome-text-editor"}};
// This is the app that the block list set in World's constructor refuses. It also serves as the
// app that takes the focus away from the editor.
const AppIdentity terminal{300, "org.gnome.Terminal", "Terminal", {"gnome-terminal-server"}};
const AppIdentity mail{400, "org.gnome.Evolution", "Evolution", {}};
const AppIdentity ownApp{FakeEnvironment::ownPid, "dev.uzuvazi.vidurido.mac", "vantorel", {}};
// With neither an app id nor a window class, no list can match this app. A list entry "Xterm"
// equals only its display name, which does not count.
const AppIdentity withoutIds{500, std::nullopt, "Xterm", {}};

// It has 13 digits, and the fake poster counts one post for each, so an interruption at post 3
// reads as "after 3 characters". The length limit case sets 12 so that this code is one too long.
constexpr std::string_view ean = "4006381333931";

// A flat form of PipelineOutcome with defaults, so that a table row names only the fields that
// differ from an empty outcome. Rows and helpers fill it by position, so a new field belongs at
// the end, or all of them must be adapted.
struct Expected {
    AckResult result;
    std::optional<AckReason> reason{};
    std::optional<std::string> detail{};
    std::optional<std::string> targetName{};
    std::optional<LogNote> note{};
    bool isRetryable = false;
    std::optional<std::string> typedText{};

    // The first three fields go into the nested decision and the others follow it. The conversion
    // is implicit, but the tests spell it out because EXPECT_EQ deduces the type of each side
    // separately.
    operator PipelineOutcome() const {
        return {{result, reason, detail}, targetName, note, isRetryable, typedText};
    }
};

// The detail and the target name are both the app's name. The typed text is fixed to ean, so this
// helper suits only runs that were given that code, and it stays the bare code even where the
// template adds a quantity.
Expected typedInto(const std::string& name) {
    return {AckResult::typed, std::nullopt, name, name, std::nullopt, false, std::string(ean)};
}

// The detail stays empty here, which sets these outcomes apart from blocked and interrupted ones.
Expected logged(AckReason reason, std::optional<std::string> targetName = std::nullopt,
                std::optional<LogNote> note = std::nullopt) {
    return {AckResult::logged, reason, std::nullopt, targetName, note};
}

// For refusals made before typing. The name appears both as the detail and as the target, and it
// is nullopt when there is no app to name.
Expected blocked(LogNote note, std::optional<std::string> name) {
    return {AckResult::logged, AckReason::blockedApp, name, name, note};
}

// The count appears twice, in the detail text and in the note, and both must agree. The target is
// the app the run began with, not the one that interrupted it: with mail in front after 3 posts it
// is still "Text Editor".
Expected interrupted(AckReason reason, std::int64_t count, const std::string& targetName) {
    return {AckResult::logged, reason, "interrupted after " + std::to_string(count) + " characters",
            targetName, LogNote::interrupted(count)};
}

// The only helper that sets isRetryable. The target is empty if the stop came before the pipeline
// looked for one, and named if it came later.
Expected retryable(std::optional<std::string> targetName = std::nullopt) {
    return {AckResult::logged, AckReason::cancelled, std::nullopt, targetName, std::nullopt, true};
}

// One pipeline with a fake of every seam; time stands still unless someone sleeps or the
// test advances it.
struct World {
    // The editor is in front and may be typed into, so a test that changes nothing ends as typed.
    // The running list lets the pipeline name the owner of a focused pid: 300 gives "Terminal",
    // while 999 is not in the list and the outcome falls back to the app in front.
    World() {
        environment.frontmost = editor;
        environment.running = {editor, terminal, mail, ownApp, withoutIds};
        environment.values.configuration.targetPolicy = TargetPolicy::blockList({"org.gnome.Terminal"});
    }

    // Runs on the calling thread and returns when the run is over, so hooks fire inside this call.
    // The token is taken from stop at each call; after a stop was requested, a test must put a new
    // stop_source there before the next scan can succeed.
    PipelineOutcome handle(bool isBatch = false, std::string code = std::string(ean)) {
        ScanItem item;
        item.code = std::move(code);
        item.symbology = "ean13";
        item.isBatch = isBatch;
        return pipeline.handleScan(item, device, overrides, stop.get_token());
    }

    // Joins the text of the posts in the order they went out. Tab and Enter add nothing to it, so
    // key steps have to be checked in the typing request instead.
    std::u16string typedText() const {
        std::u16string text;
        for (const auto& post : poster.posts) {
            text += post.unicode;
        }
        return text;
    }

    // The exchange empties the queue before the first task runs. A task that queues another one
    // therefore does not change the vector being walked, and the new task waits for the next call.
    void runGuiTasks() {
        for (auto& task : std::exchange(guiTasks, {})) {
            task();
        }
    }

    // A reference into the fake environment, so a change made through it applies to the next scan
    // without any further call.
    OutputConfiguration& configuration() { return environment.values.configuration; }

    // A desktop that may not say which app is in front (Wayland), and says nothing now.
    void frontUnnamed() {
        // Both settings are needed. With frontmost empty but mayBeUnknown left false, the pipeline
        // takes it that no app is in front and refuses with focusElsewhere instead of going on
        // with "Unknown app".
        environment.mayBeUnknown = true;
        environment.frontmost.reset();
    }

    // The order of these members matters: the executor refers to the poster, the pasteboard and
    // the clock, and the pipeline to the environment, the notices, the executor and the clock.
    // Each is built after what it refers to and destroyed before it.
    FakeEnvironment environment;
    FakeNotices notices;
    ManualClock clock;
    FakePoster poster;
    FakePasteboard pasteboard;
    FakeExecutor executor{poster, pasteboard, clock};
    // Tasks the pipeline hands to the GUI thread end up here and run only in runGuiTasks, so a
    // test can look at the state before and after. It has to be declared before the pipeline,
    // whose callback writes to it.
    std::vector<std::function<void()>> guiTasks;
    // The callback holds this World's address, so a World must stay where it was built and not be
    // copied or moved.
    OutputPipeline pipeline{environment, notices, executor, clock,
                            [this](std::function<void()> task) { guiTasks.push_back(std::move(task)); }};
    SendingDevice device{"Pixel", {1, 2, 3}, true};
    PipelineOverrides overrides;
    std::stop_source stop;
};

// Follows one scan through every stage: outcome, posted text, typing request and notices. No
// countdown shows because the default notice mode counts down for batches only and this is a
// single scan.
TEST(OutputPipelineTest, TypesTheRenderedScanIntoTheFrontmostApp) {
    World world;
    world.configuration().outputTemplate = OutputTemplate::barcodeTabQuantityEnter();
    EXPECT_EQ(world.handle(), PipelineOutcome(typedInto("Text Editor")));
    EXPECT_EQ(world.typedText(), u"4006381333931"
                                 u"1");
    // An ASSERT rather than an EXPECT, since the next line takes the first element and must not be
    // reached with an empty list.
    ASSERT_EQ(world.executor.requests.size(), 1u);
    const TypingRequest& request = world.executor.requests[0];
    EXPECT_EQ(request.steps,
              (std::vector<TypingStep>{TypingStep::text(std::string(ean)), TypingStep::key(TypingKey::tab),
                                       TypingStep::text("1"), TypingStep::key(TypingKey::enter)}));
    EXPECT_EQ(request.delivery, TextDelivery::keystrokes);
    // The executor's own key map has to come back in the request; this shows that the pipeline
    // passes it on rather than building another.
    EXPECT_EQ(request.keyMap, world.executor.keyMap);
    EXPECT_TRUE(world.notices.shown.empty());
}

// Several cases set two reasons for refusal at once, and the one reported shows which check comes
// first. The order fixed this way is device, pause, output off, rendering, accessibility trust,
// secure input, then the target. Moving a check changes the reason the sender gets.
TEST(OutputPipelineTest, DecisionChainInItsOrder) {
    struct Case {
        std::string name;
        std::function<void(World&)> setUp;
        Expected expected;
    };
    const Case cases[] = {
        {"stopped before the first check", [](World& w) { w.stop.request_stop(); }, retryable()},
        {"disabled device before pause",
         [](World& w) {
             // This flag travels with the scan, while deviceAllowed in the next case is the
             // environment's answer. Either one alone rejects the scan. Pause is set too, and must
             // not be the reason given.
             w.device.enabled = false;
             w.environment.values.paused = true;
         },
         {AckResult::rejected, AckReason::deviceDisabled}},
        {"device store refuses",
         [](World& w) { w.environment.deviceAllowed = false; },
         {AckResult::rejected, AckReason::deviceDisabled}},
        {"given device instead of the store",
         [](World& w) {
             // With usesGivenDevice the environment's refusal is not consulted and the enabled
             // flag of the device passed in decides, so the scan is typed.
             w.environment.deviceAllowed = false;
             w.overrides.usesGivenDevice = true;
         },
         typedInto("Text Editor")},
        {"paused with output off",
         [](World& w) {
             w.environment.values.paused = true;
             w.configuration().mode = OutputMode::off;
         },
         logged(AckReason::paused)},
        {"output off", [](World& w) { w.configuration().mode = OutputMode::off; },
         logged(AckReason::outputOff)},
        {"empty rendering even without trust",
         [](World& w) {
             w.environment.trusted = false;
             w.environment.secureInput = true;
         },
         {AckResult::rejected, AckReason::empty}},
        {"code too long",
         [](World& w) { w.configuration().options.maxBarcodeLength = 12; },
         {AckResult::rejected, AckReason::tooLong}},
        {"not trusted before secure input",
         [](World& w) {
             // Both obstacles are present and only the missing trust is reported. The case below
             // pairs secure input with a missing app in the same way, and its outcome has no
             // target because the pipeline had not looked for one yet.
             w.environment.trusted = false;
             w.environment.secureInput = true;
         },
         logged(AckReason::noAccessibility)},
        {"secure input before the target",
         [](World& w) {
             w.environment.secureInput = true;
             w.environment.frontmost.reset();
         },
         logged(AckReason::secureInput)},
        {"no frontmost app", [](World& w) { w.environment.frontmost.reset(); },
         blocked(LogNote::focusElsewhere(), std::nullopt)},
        {"focus in another app", [](World& w) { w.environment.focusedPid = terminal.pid; },
         blocked(LogNote::focusElsewhere(), "Terminal")},
        {"focus in our own window", [](World& w) { w.environment.focusedPid = FakeEnvironment::ownPid; },
         blocked(LogNote::focusElsewhere(), "Vantorel")},
        {"focus owner unknown", [](World& w) { w.environment.focusedPid = 999; },
         blocked(LogNote::focusElsewhere(), "Text Editor")},
        {"focus in the frontmost app", [](World& w) { w.environment.focusedPid = editor.pid; },
         typedInto("Text Editor")},
        {"our own app in front", [](World& w) { w.environment.frontmost = ownApp; },
         blocked(LogNote::ownApp(), "Vantorel")},
        {"our own menu holds the keyboard over another app",
         [](World& w) { w.environment.ownWindowGrab = true; }, blocked(LogNote::ownApp(), "Vantorel")},
        {"our own menu holds the keyboard though we may be typed into",
         [](World& w) {
             // Permission to type into our own app does not cover a menu of ours that holds the
             // keyboard. The grab is refused before that permission counts, even when another app
             // is in front.
             w.environment.frontmost = ownApp;
             w.environment.ownWindowGrab = true;
             w.environment.values.selfTargetAllowed = true;
         },
         blocked(LogNote::ownApp(), "Vantorel")},
        {"our own app allowed now",
         [](World& w) {
             w.environment.frontmost = ownApp;
             w.environment.values.selfTargetAllowed = true;
         },
         typedInto("Vantorel")},
        {"our own app allowed for this scan",
         [](World& w) {
             // The empty allow list refuses every other app, yet the scan is typed: once our own
             // app is permitted as a target, the lists are not applied to it.
             w.environment.frontmost = ownApp;
             w.overrides.allowsSelfTarget = true;
             w.configuration().targetPolicy = TargetPolicy::allowList({});
         },
         typedInto("Vantorel")},
        {"blocked by its window class in another case",
         [](World& w) { w.configuration().targetPolicy = TargetPolicy::blockList({"GNOME-Text-Editor"}); },
         blocked(LogNote::blockedList(), "Text Editor")},
        {"empty allow list", [](World& w) { w.configuration().targetPolicy = TargetPolicy::allowList({}); },
         blocked(LogNote::notAllowed(), "Text Editor")},
        {"allowed ignoring case",
         [](World& w) { w.configuration().targetPolicy = TargetPolicy::allowList({"ORG.GNOME.TEXTEDITOR"}); },
         typedInto("Text Editor")},
        {"no ids under an allow list",
         [](World& w) {
             // The list entry equals the display name, but an app without ids cannot be found on
             // any list. An allow list therefore refuses it, and the block list in the next case
             // lets it through.
             w.environment.frontmost = withoutIds;
             w.configuration().targetPolicy = TargetPolicy::allowList({"Xterm"});
         },
         blocked(LogNote::notAllowed(), "Xterm")},
        {"no ids under a block list",
         [](World& w) {
             w.environment.frontmost = withoutIds;
             w.configuration().targetPolicy = TargetPolicy::blockList({"Xterm"});
         },
         typedInto("Xterm")},
        {"policy of the scan replaces the configuration's",
         [](World& w) { w.overrides.targetPolicy = TargetPolicy::blockList({"org.gnome.TextEditor"}); },
         blocked(LogNote::blockedList(), "Text Editor")},
    };
    for (const Case& c : cases) {
        World world;
        c.setUp(world);
        // The case's name chooses the code that is passed, so renaming that case changes its input
        // as well as its label.
        const bool empty = c.name.starts_with("empty rendering");
        EXPECT_EQ(world.handle(false, empty ? "" : std::string(ean)), PipelineOutcome(c.expected)) << c.name;
        // A refusal has to come before any output: not even one post may have gone out.
        if (c.expected.result != AckResult::typed) {
            EXPECT_TRUE(world.poster.posts.empty()) << c.name;
        }
    }
}

// A single scan counts down 1 second and only under everyScan; a batch counts down 3 seconds, once
// for the whole burst. Three batch scans under batches thus give {3}, and two single scans under
// everyScan give {1, 1}.
TEST(OutputPipelineTest, CountdownByNoticeModeAndBatch) {
    struct Case {
        NoticeMode notice;
        std::vector<bool> batchFlags;
        std::vector<std::int64_t> countdowns;
    };
    const Case cases[] = {
        {NoticeMode::off, {false, false}, {}},           {NoticeMode::batches, {false, false}, {}},
        {NoticeMode::everyScan, {false, false}, {1, 1}}, {NoticeMode::off, {true, true}, {}},
        {NoticeMode::batches, {true, true, true}, {3}},  {NoticeMode::everyScan, {true, true}, {3}},
    };
    for (const Case& c : cases) {
        World world;
        world.configuration().notice = c.notice;
        std::vector<std::int64_t> seconds;
        for (bool isBatch : c.batchFlags) {
            EXPECT_EQ(world.handle(isBatch).decision.result, AckResult::typed);
            // One second keeps the next scan inside the burst window of 3 seconds. A step of more
            // than 3 seconds would start a new burst, and each batch scan would get its own
            // countdown.
            world.clock.advance(1s);
        }
        for (const CountdownNotice& notice : world.notices.shown) {
            seconds.push_back(notice.seconds);
        }
        EXPECT_EQ(seconds, c.countdowns) << static_cast<int>(c.notice) << " batch " << c.batchFlags[0];
    }

    World world;
    // The notice mode given with the scan wins over the configuration, which says off here, so the
    // batch still gets its 3 seconds.
    world.overrides.notice = NoticeMode::everyScan;
    world.configuration().notice = NoticeMode::off;
    world.handle(true);
    EXPECT_EQ(world.notices.shown, (std::vector<CountdownNotice>{{3, "Text Editor", "Pixel", true}}));
}

// The world is changed while the countdown is showing, after all the first checks have passed. The
// pipeline has to look again before it types, or the text would land in whatever came to the front
// in those seconds.
TEST(OutputPipelineTest, RechecksAfterTheCountdown) {
    struct Case {
        std::string name;
        std::function<void(World&)> duringCountdown;
        Expected expected;
    };
    // The outcomes differ from those before a countdown. A pause found now is reported as
    // cancelled with the target named, and a switch to another app names the new app. A device
    // turned off shows up as an interruption after 0 characters.
    const Case cases[] = {
        {"paused", [](World& w) { w.environment.values.paused = true; },
         logged(AckReason::cancelled, "Text Editor")},
        {"interrupted as it ran out", [](World& w) { w.pipeline.applyPause(); },
         logged(AckReason::cancelled, "Text Editor")},
        {"secure input", [](World& w) { w.environment.secureInput = true; },
         logged(AckReason::secureInput, "Text Editor")},
        {"another app in front", [](World& w) { w.environment.frontmost = mail; },
         blocked(LogNote::appSwitched(), "Evolution")},
        {"our own app in front", [](World& w) { w.environment.frontmost = ownApp; },
         blocked(LogNote::ownApp(), "Vantorel")},
        {"our own menu opened", [](World& w) { w.environment.ownWindowGrab = true; },
         blocked(LogNote::ownApp(), "Vantorel")},
        {"device turned off", [](World& w) { w.environment.deviceAllowed = false; },
         interrupted(AckReason::deviceDisabled, 0, "Text Editor")},
    };
    for (const Case& c : cases) {
        World world;
        world.configuration().notice = NoticeMode::everyScan;
        // Returning true means that the countdown ran to its end and nobody cancelled it, so only
        // the pipeline's own checks can stop the run.
        world.notices.onCountdown = [&](const CountdownNotice&, std::stop_token) {
            c.duringCountdown(world);
            return true;
        };
        EXPECT_EQ(world.handle(), PipelineOutcome(c.expected)) << c.name;
    }
}

// The change comes from inside the hook of a chosen post, so the characters up to that post are
// already out. The outcome has to give exactly that count and must not be retryable, since a
// second attempt would type them again.
TEST(OutputPipelineTest, InterruptionAfterSomeCharacters) {
    struct Case {
        std::string name;
        std::size_t atPost;
        std::function<void(World&)> interrupt;
        Expected expected;
    };
    // In the focus case the code is "12345", so the fifth digit is the last and only the Enter key
    // is left. The interruption then reports all 5 characters, and what the lost focus prevents is
    // the Enter.
    const Case cases[] = {
        {"focus moved, seen at the Enter key", 5,
         [](World& w) { w.environment.change([](FakeEnvironment& e) { e.focusedPid = terminal.pid; }); },
         interrupted(AckReason::blockedApp, 5, "Text Editor")},
        {"another app in front", 3,
         [](World& w) { w.environment.change([](FakeEnvironment& e) { e.frontmost = mail; }); },
         interrupted(AckReason::blockedApp, 3, "Text Editor")},
        {"cancelled on the panel", 3, [](World& w) { w.pipeline.applyPause(); },
         interrupted(AckReason::cancelled, 3, "Text Editor")},
        {"paused", 2,
         [](World& w) {
             // The setting changes before applyPause is called, so the pipeline finds the pause
             // when it looks for the reason and reports paused. The panel case above calls
             // applyPause alone, and there the reason is cancelled.
             w.environment.change([](FakeEnvironment& e) { e.values.paused = true; });
             w.pipeline.applyPause();
         },
         interrupted(AckReason::paused, 2, "Text Editor")},
        {"password field", 4,
         [](World& w) { w.environment.change([](FakeEnvironment& e) { e.secureInput = true; }); },
         interrupted(AckReason::secureInput, 4, "Text Editor")},
        {"our own menu opened", 4,
         [](World& w) { w.environment.change([](FakeEnvironment& e) { e.ownWindowGrab = true; }); },
         interrupted(AckReason::blockedApp, 4, "Text Editor")},
        {"device turned off", 1,
         [](World& w) { w.environment.change([](FakeEnvironment& e) { e.deviceAllowed = false; }); },
         interrupted(AckReason::deviceDisabled, 1, "Text Editor")},
        {"stopped by the server", 2, [](World& w) { w.stop.request_stop(); },
         interrupted(AckReason::cancelled, 2, "Text Editor")},
    };
    for (const Case& c : cases) {
        World world;
        world.poster.onPost = [&](std::size_t count) {
            // The hook gets the number of posts so far, counted from 1, and acts at one of them
            // only. With atPost 3 the run ends after the third digit.
            if (count == c.atPost) {
                c.interrupt(world);
            }
        };
        // The name's prefix selects the short code, so a new case whose name begins with "focus"
        // would also be given five digits.
        EXPECT_EQ(world.handle(false, c.name.starts_with("focus") ? "12345" : std::string(ean)),
                  PipelineOutcome(c.expected))
            << c.name;
    }
}

// Where the desktop does not say which app is in front, only a list that names apps can
// refuse one: the allow list refuses every app it cannot see, the block list none; an app
// that becomes known during the run is another app.
TEST(OutputPipelineTest, AnAppInFrontThatTheDesktopDoesNotName) {
    struct Case {
        std::string name;
        std::function<void(World&)> setUp;
        Expected expected;
    };
    const Case cases[] = {
        {"block list", [](World&) {}, typedInto("Unknown app")},
        {"block list that lists everything known",
         [](World& w) {
             // Even a list of every app known here does not stop the run. A block list refuses
             // what it can match, and an app without a name matches nothing.
             w.configuration().targetPolicy =
                 TargetPolicy::blockList({"org.gnome.TextEditor", "org.gnome.Terminal"});
         },
         typedInto("Unknown app")},
        {"allow list",
         [](World& w) { w.configuration().targetPolicy = TargetPolicy::allowList({"org.gnome.TextEditor"}); },
         blocked(LogNote::notAllowed(), "Unknown app")},
        {"known app in front during the countdown",
         [](World& w) {
             w.configuration().notice = NoticeMode::everyScan;
             // The name arrives while the countdown shows for an unnamed target. The editor is on
             // no block list, yet the scan is refused as a switch because the target chosen before
             // was the unnamed app.
             w.notices.onCountdown = [&w](const CountdownNotice&, std::stop_token) {
                 w.environment.frontmost = editor;
                 return true;
             };
         },
         blocked(LogNote::appSwitched(), "Text Editor")},
    };
    for (const Case& c : cases) {
        World world;
        // Comes before setUp, so that a case may still put a named app in front.
        world.frontUnnamed();
        c.setUp(world);
        EXPECT_EQ(world.handle(), PipelineOutcome(c.expected)) << c.name;
        if (c.expected.result == AckResult::typed) {
            EXPECT_EQ(world.typedText(), u"4006381333931") << c.name;
        }
    }

    // The desktop names an app while the unnamed one is typed into: it may be another app, so
    // typing stops; it was a blocked app only where the rules refuse the one named.
    struct Named {
        std::string name;
        AppIdentity app;
        TargetPolicy policy;
        AckReason reason;
    };
    // The second and third cases share one block list and differ only in the app named: the editor
    // is not on it and gives cancelled, the terminal is and gives blockedApp. Our own app counts
    // as blocked even with an empty list.
    for (const Named& c : {Named{"no list", editor, TargetPolicy::blockList({}), AckReason::cancelled},
                           Named{"not on the block list", editor,
                                 TargetPolicy::blockList({"org.gnome.Terminal"}), AckReason::cancelled},
                           Named{"on the block list", terminal,
                                 TargetPolicy::blockList({"org.gnome.Terminal"}), AckReason::blockedApp},
                           Named{"this app", ownApp, TargetPolicy::blockList({}), AckReason::blockedApp}}) {
        World world;
        world.frontUnnamed();
        world.configuration().targetPolicy = c.policy;
        world.poster.onPost = [&world, &c](std::size_t count) {
            if (count == 3) {
                world.environment.change([&c](FakeEnvironment& e) { e.frontmost = c.app; });
            }
        };
        EXPECT_EQ(world.handle(), PipelineOutcome(interrupted(c.reason, 3, "Unknown app")))
            << "named: " << c.name;
    }

    // A known app keeps every check of its own.
    World known;
    // The desktop may leave an app unnamed but names this one, and the default block list applies
    // to the name as usual.
    known.environment.mayBeUnknown = true;
    known.environment.frontmost = terminal;
    EXPECT_EQ(known.handle(), PipelineOutcome(blocked(LogNote::blockedList(), "Terminal")));
}

// The desktop names an app that just came to the front a moment later: a run that began in
// that moment waits for the name rather than type into an "unknown" app and then take the
// name's arrival for a switch after its first characters.
TEST(OutputPipelineTest, AnAppJustInFrontIsWaitedForUntilTheDesktopNamesIt) {
    struct Case {
        std::string name;
        // Answers whether the desktop is still deciding which app is in front. Left empty, as in
        // the "settled" case, the hook is not installed and the run does not wait at all.
        std::function<bool(World&, OutputClock::Instant)> settling;
        Expected expected;
        std::chrono::milliseconds waited;
    };
    // The desktop names `app` `after` the run began.
    const auto namedLater = [](const AppIdentity& app, std::chrono::milliseconds after = 50ms) {
        return [app, after](World& w, OutputClock::Instant start) {
            // Answers true until the time is reached, then puts the app in front and only after
            // that answers false. The name is therefore already there when the pipeline stops
            // waiting and looks at the target.
            if (w.clock.now() - start < after) {
                return true;
            }
            w.environment.change([&app](FakeEnvironment& e) { e.frontmost = app; });
            return false;
        };
    };
    const Case cases[] = {
        {"settled", {}, typedInto("Unknown app"), 0ms},
        {"named 50 ms later", namedLater(editor), typedInto("Text Editor"), 50ms},
        {"named 50 ms later, on the block list", namedLater(terminal),
         blocked(LogNote::blockedList(), "Terminal"), 50ms},
        // A busy app tells late that its window is the one in front.
        {"named 1.5 s later, on the block list", namedLater(terminal, 1500ms),
         blocked(LogNote::blockedList(), "Terminal"), 1500ms},
        // A desktop that never ends deciding: the longest wait, which under a block list also
        // covers a busy app's claim that came at the end of its wait.
        {"never named", [](World&, OutputClock::Instant) { return true; }, typedInto("Unknown app"),
         OutputPipeline::busyFrontmostWait + OutputPipeline::frontmostNameWait},
    };
    for (const Case& c : cases) {
        World world;
        world.frontUnnamed();
        const OutputClock::Instant start = world.clock.now();
        if (c.settling) {
            world.environment.settling = [&world, &c, start] { return c.settling(world, start); };
        }
        EXPECT_EQ(world.handle(), PipelineOutcome(c.expected)) << c.name;
        // The manual clock moves only when someone sleeps, so this measures the pipeline's own
        // waiting exactly. One of its looks at the desktop has to fall on the very moment of the
        // change, such as 50 ms or 1500 ms; a look that came later would overshoot and fail here.
        EXPECT_EQ(world.clock.now() - start, c.waited) << c.name;
    }

    // This app's window in front may be old news where the desktop tells late that another
    // app took the keyboard from it: a moment's wait, then the app named is typed into, or the
    // scan is refused for this app.
    struct Own {
        std::string name;
        // Time after the start at which the editor takes the front, or nullopt if our own window
        // stays there. 100 ms lies within ownFrontLateness and the scan is typed; 300 ms lies
        // beyond it, so the run has already been refused at that bound.
        std::optional<std::chrono::milliseconds> takenAfter;
        Expected expected;
        std::chrono::milliseconds waited;
    };
    for (const Own& c :
         {Own{"taken 100 ms later", 100ms, typedInto("Text Editor"), 100ms},
          Own{"taken later", 300ms, blocked(LogNote::ownApp(), "Vantorel"), OutputPipeline::ownFrontLateness},
          Own{"in front", std::nullopt, blocked(LogNote::ownApp(), "Vantorel"),
              OutputPipeline::ownFrontLateness}}) {
        World world;
        world.environment.mayBeUnknown = true;
        world.environment.frontmost = ownApp;
        const OutputClock::Instant start = world.clock.now();
        if (c.takenAfter) {
            // Runs on the pipeline's own sleeps, which are the only thing that moves time here.
            // The change can therefore only happen while the pipeline waits, and a run that did
            // not wait would be refused at once.
            world.clock.onSleep = [&world, &c, start] {
                if (world.clock.now() - start >= *c.takenAfter) {
                    world.environment.change([](FakeEnvironment& e) { e.frontmost = editor; });
                }
            };
        }
        EXPECT_EQ(world.handle(), PipelineOutcome(c.expected)) << c.name;
        EXPECT_EQ(world.clock.now() - start, c.waited) << c.name;
    }
    // Where the desktop names the app in front exactly, this app is refused at once.
    World x11;
    // mayBeUnknown keeps its default here, so what the desktop says about the front is taken as
    // current and the clock must not move.
    x11.environment.frontmost = ownApp;
    const OutputClock::Instant x11Start = x11.clock.now();
    EXPECT_EQ(x11.handle(), PipelineOutcome(blocked(LogNote::ownApp(), "Vantorel")));
    EXPECT_EQ(x11.clock.now(), x11Start);

    // A stop ends the wait at once, and nothing is typed.
    World stopped;
    stopped.frontUnnamed();
    // The hook keeps answering that the desktop is undecided, so only the stop can end this wait
    // early. Nothing was typed yet, which is why the outcome may be retried.
    stopped.environment.settling = [&stopped] {
        stopped.stop.request_stop();
        return true;
    };
    EXPECT_EQ(stopped.handle(), PipelineOutcome(retryable("Unknown app")));
    EXPECT_TRUE(stopped.poster.posts.empty());
}

// Under a block list an app just in front is unknown only for now: a busy one names itself when
// it gets round to it, and a blocked one must not be typed into meanwhile. Without a list, or
// under an allow list (which refuses an unknown app anyway), nothing waits longer than before.
TEST(OutputPipelineTest, UnderABlockListABusyAppJustInFrontIsWaitedFor) {
    // A block list with no entries stands for having no list: it can refuse nothing, so waiting
    // for a name would gain nothing.
    const TargetPolicy noList = TargetPolicy::blockList({});
    const TargetPolicy blockList = TargetPolicy::blockList({"org.gnome.Terminal"});
    struct Case {
        std::string name;
        TargetPolicy policy;
        std::chrono::milliseconds changedAgo; // when the run begins
        // The app and the time after the start of the run at which the desktop names it, or
        // nullopt if it never does.
        std::optional<std::pair<AppIdentity, std::chrono::milliseconds>> namedAfter;
        Expected expected;
        std::chrono::milliseconds waited;
    };
    // The bound counts from the change of the front app, not from the start of the run. With the
    // change 400 ms old, a name after 4590 ms comes at an age of 4990 ms, still in time, and a run
    // that gets no name waits only busyFrontmostWait less those 400 ms. An app unnamed for 6 s is
    // past the bound, so there is no wait.
    const Case cases[] = {
        {"blocked app named 1.6 s later", blockList, 400ms, std::pair(terminal, 1600ms),
         blocked(LogNote::blockedList(), "Terminal"), 1600ms},
        {"blocked app named just before the bound", blockList, 400ms, std::pair(terminal, 4590ms),
         blocked(LogNote::blockedList(), "Terminal"), 4590ms},
        {"another app named 2 s later", blockList, 400ms, std::pair(editor, 2000ms), typedInto("Text Editor"),
         2000ms},
        {"never named", blockList, 400ms, std::nullopt, typedInto("Unknown app"),
         OutputPipeline::busyFrontmostWait - 400ms},
        {"unnamed since long ago", blockList, 6s, std::nullopt, typedInto("Unknown app"), 0ms},
        {"no list", noList, 400ms, std::pair(terminal, 1600ms), typedInto("Unknown app"), 0ms},
        {"allow list", TargetPolicy::allowList({"org.gnome.TextEditor"}), 400ms, std::pair(editor, 1600ms),
         blocked(LogNote::notAllowed(), "Unknown app"), 0ms},
    };
    for (const Case& c : cases) {
        World world;
        world.frontUnnamed();
        world.configuration().targetPolicy = c.policy;
        const OutputClock::Instant start = world.clock.now();
        const OutputClock::Instant changed = start - c.changedAgo;
        // Gives how long the app in front has been unnamed, or nullopt once it has a name. The age
        // grows with the manual clock: a run that starts 400 ms after the change and has waited
        // 1000 ms sees 1400 ms. The return type is spelled out because the two returns have
        // different types.
        world.environment.unnamedAge = [&world, &c, start,
                                        changed]() -> std::optional<std::chrono::milliseconds> {
            const OutputClock::Instant now = world.clock.now();
            if (c.namedAfter && now - start >= c.namedAfter->second) {
                // The name is set before nullopt is returned, so the pipeline finds the app as
                // soon as it learns that the wait is over.
                world.environment.change([&c](FakeEnvironment& e) { e.frontmost = c.namedAfter->first; });
                return std::nullopt;
            }
            return std::chrono::duration_cast<std::chrono::milliseconds>(now - changed);
        };
        EXPECT_EQ(world.handle(), PipelineOutcome(c.expected)) << c.name;
        EXPECT_EQ(world.clock.now() - start, c.waited) << c.name;
        // The panel tells a wait that lasts, and takes it off when it ends.
        const std::vector<bool> told = c.waited >= OutputPipeline::frontmostWaitShown
                                           ? std::vector<bool>{true, false}
                                           : std::vector<bool>{};
        // Runs that did not wait must leave the panel alone. For the others, exactly one true
        // followed by one false shows that the message is taken down again, also when the wait
        // ends in a refusal or without a name.
        EXPECT_EQ(world.notices.waitingShown, told) << c.name;
    }
}

// A retry is offered only if certainly nothing reached the window. The blocks go from a stop in
// the countdown, to one just before the first character, to failed posts, where even a count of 0
// rules a retry out.
TEST(OutputPipelineTest, OnlyCancellationBeforeAnythingHappenedIsRetryable) {
    {
        World world; // cancelled during the countdown; the batch starts afresh next time
        // The stop is requested on the scan's own source, and the answer is taken from the token
        // given to the countdown. It returns false, meaning cancelled, only if the request reaches
        // that token.
        world.notices.onCountdown = [&](const CountdownNotice&, std::stop_token stop) {
            world.stop.request_stop();
            return !stop.stop_requested();
        };
        EXPECT_EQ(world.handle(true), PipelineOutcome(retryable("Text Editor")));
        world.notices.onCountdown = nullptr;
        // A stop_source cannot be reset once a stop was requested, so the second scan needs a new
        // one. Its countdown is shown again, which makes two notices, and the 13 digits come from
        // this scan alone.
        world.stop = std::stop_source();
        world.handle(true);
        EXPECT_EQ(world.notices.shown.size(), 2u);
        EXPECT_EQ(world.typedText(), u"4006381333931");
    }
    {
        World world; // cancelled before the first character
        // A source that cannot type ASCII, together with switchToABC, makes the pipeline switch
        // the input source before typing. onSwitch thus falls between the last check after the
        // countdown and the first character.
        world.executor.asciiCapable = false;
        world.configuration().inputMethodBehavior = InputMethodBehavior::switchToABC;
        world.executor.onSwitch = [&] { world.stop.request_stop(); };
        EXPECT_EQ(world.handle(), PipelineOutcome(retryable("Text Editor")));
        // The source was switched, so it has to be switched back even though nothing was typed.
        EXPECT_EQ(world.executor.restores, 1);
    }
    {
        World world; // a failed post with the stop: part of a unit may have gone out
        // The very first post fails, so the count is 0. Unlike the block above, the outcome is an
        // interruption and not retryable, although a stop was requested here as well.
        world.poster.failFrom = 0;
        world.poster.onFail = [&] { world.stop.request_stop(); };
        EXPECT_EQ(world.handle(), PipelineOutcome(interrupted(AckReason::cancelled, 0, "Text Editor")));
    }
    {
        World world; // a failed post after three characters
        // No stop is requested here. The failure alone ends the run, with the reason cancelled and
        // the 3 characters that went out before it.
        world.poster.failFrom = 3;
        EXPECT_EQ(world.handle(), PipelineOutcome(interrupted(AckReason::cancelled, 3, "Text Editor")));
    }
    // The desktop went away under keys it never answered, with the stop or without: the first
    // of them may be in the window, so the scan is never retried and says it may be partly typed.
    for (const std::size_t from : {std::size_t{0}, std::size_t{3}}) {
        SCOPED_TRACE(from);
        World world;
        world.poster.refusedFrom = from;
        world.poster.refusalUnanswered = true;
        world.poster.onPost = [&](std::size_t posted) {
            // The stop comes with the first post after the accepted ones: the first post for 0 and
            // the fourth for 3.
            if (posted > from) {
                world.stop.request_stop();
            }
        };
        Expected expected = interrupted(AckReason::cancelled, static_cast<std::int64_t>(from), "Text Editor");
        // The helper's detail and note are replaced, because the number of characters is not
        // certain when the desktop gave no answer. The reason stays cancelled and isRetryable
        // stays false, also for 0.
        expected.detail = "may be partly typed: the desktop stopped answering after " + std::to_string(from) +
                          " characters";
        expected.note = LogNote::desktopStopped();
        EXPECT_EQ(world.handle(), PipelineOutcome(expected));
    }
}

// One scan is held in its countdown on another thread while a second one, already stopped, is
// handed in on this thread. The second must return while the first still occupies the pipeline; if
// it waited for its turn, the release further down would never be reached and the test would hang.
TEST(OutputPipelineTest, AStoppedScanLeavesTheQueueWithoutWaiting) {
    World world;
    std::promise<void> inCountdown;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    world.configuration().notice = NoticeMode::everyScan;
    // The promise can be set only once, so this hook allows for a single countdown; a second one
    // would throw.
    world.notices.onCountdown = [&](const CountdownNotice&, std::stop_token) {
        inCountdown.set_value();
        released.wait();
        return true;
    };
    // The launch policy is needed: a deferred call would not start until get, and the wait for the
    // countdown on the next line would never end.
    std::future<PipelineOutcome> first = std::async(std::launch::async, [&] { return world.handle(); });
    inCountdown.get_future().wait();

    std::stop_source second;
    second.request_stop();
    ScanItem item;
    item.code = std::string(ean);
    // An EXPECT on purpose, since the release has to follow even on a mismatch. Leaving the test
    // early would destroy the future first, and that blocks until the held scan ends. The outcome
    // has no target, as the scan left before one was looked up.
    EXPECT_EQ(world.pipeline.handleScan(item, world.device, {}, second.get_token()),
              PipelineOutcome(retryable()));

    // The first scan goes on only now. Its result shows that the stopped one did not disturb it,
    // and get also makes sure the thread is done before the World goes away.
    release.set_value();
    EXPECT_EQ(first.get().decision.result, AckResult::typed);
}

// The first batch scan fixes the editor as the target of the burst. The scan that finds mail in
// front is refused as a switch, and later ones in the burst are cancelled without being typed,
// even though mail stays in front.
TEST(OutputPipelineTest, ALostBatchTargetStopsTheRestOfTheBurst) {
    World world;
    EXPECT_EQ(world.handle(true), PipelineOutcome(typedInto("Text Editor")));
    world.environment.frontmost = mail;
    world.clock.advance(1s);
    EXPECT_EQ(world.handle(true), PipelineOutcome(blocked(LogNote::appSwitched(), "Evolution")));
    world.clock.advance(3s); // exactly the burst window: still the same burst
    EXPECT_EQ(world.handle(true),
              PipelineOutcome(logged(AckReason::cancelled, "Evolution", LogNote::appSwitched())));
    // One millisecond more than the window starts a new burst, which takes the app now in front as
    // its target. It gets its own countdown, which is the second notice.
    world.clock.advance(3001ms);
    EXPECT_EQ(world.handle(true), PipelineOutcome(typedInto("Evolution")));
    EXPECT_EQ(world.notices.shown.size(), 2u);
}

TEST(OutputPipelineTest, ABatchTargetIsKeptEvenWithoutNotices) {
    World world;
    // Without a countdown the target of a batch is still remembered, so the switch is found on the
    // second scan although no notice ever named the editor.
    world.configuration().notice = NoticeMode::off;
    world.handle(true);
    world.environment.frontmost = mail;
    EXPECT_EQ(world.handle(true), PipelineOutcome(blocked(LogNote::appSwitched(), "Evolution")));
    // Typing stopped by a lost target in a batch stops the burst too.
    World typing;
    typing.poster.onPost = [&](std::size_t count) {
        if (count == 2) {
            typing.environment.change([](FakeEnvironment& e) { e.frontmost = mail; });
        }
    };
    EXPECT_EQ(typing.handle(true), PipelineOutcome(interrupted(AckReason::blockedApp, 2, "Text Editor")));
    // No time passes between the two scans, so this is the same burst. The first was cut off after
    // 2 characters; this one is cancelled before any, and names the app in front now.
    EXPECT_EQ(typing.handle(true),
              PipelineOutcome(logged(AckReason::cancelled, "Evolution", LogNote::appSwitched())));
}

// The scans are single ones, so a cancel holds back the following scans whether or not they belong
// to a batch. Returning false from the countdown tells the pipeline that it was cancelled.
TEST(OutputPipelineTest, CancelOnThePanelDuringTheCountdownStopsTheBurst) {
    World world;
    world.configuration().notice = NoticeMode::everyScan;
    world.notices.onCountdown = [&](const CountdownNotice&, std::stop_token) {
        world.pipeline.applyPause();
        return false;
    };
    EXPECT_EQ(world.handle(), PipelineOutcome(logged(AckReason::cancelled, "Text Editor")));
    // The panel hears of it on the GUI thread, never from the caller's thread.
    EXPECT_EQ(world.notices.cancels, 0);
    world.runGuiTasks();
    EXPECT_EQ(world.notices.cancels, 1);

    world.notices.onCountdown = nullptr;
    world.clock.advance(2s);
    EXPECT_EQ(world.handle(), PipelineOutcome(logged(AckReason::cancelled, "Text Editor")));
    // This scan comes 5 seconds after the cancel but 3 seconds after the previous scan, and is
    // still held back. So a refused scan prolongs the burst too, and only a gap of more than 3
    // seconds ends it.
    world.clock.advance(3s);
    EXPECT_EQ(world.handle(), PipelineOutcome(logged(AckReason::cancelled, "Text Editor")));
    world.clock.advance(3001ms);
    EXPECT_EQ(world.handle(), PipelineOutcome(typedInto("Text Editor")));
    // Only the cancelled scan and the last one counted down; the two held back in between showed
    // nothing.
    EXPECT_EQ(world.notices.shown.size(), 2u);
}

// Goes through a pause that cuts off a run, a scan refused while paused, and a scan after the
// pause ends. The refused one has no target, since the pause is found before the target is looked
// up.
TEST(OutputPipelineTest, PauseDuringTypingThenUnpause) {
    World world;
    world.poster.onPost = [&](std::size_t count) {
        if (count == 2) {
            world.environment.change([](FakeEnvironment& e) { e.values.paused = true; });
            world.pipeline.applyPause();
        }
    };
    EXPECT_EQ(world.handle(), PipelineOutcome(interrupted(AckReason::paused, 2, "Text Editor")));
    world.poster.onPost = nullptr;
    EXPECT_EQ(world.handle(), PipelineOutcome(logged(AckReason::paused)));
    // Unpausing does not interrupt anything; the stop of the pause ends with the next run.
    world.environment.values.paused = false;
    // One second is within the burst window, yet the scan is typed. A pause, unlike a cancel
    // during the countdown, does not hold back the scans that follow once it is over.
    world.clock.advance(1s);
    EXPECT_EQ(world.handle(), PipelineOutcome(typedInto("Text Editor")));
}

// The cancel arrives during the switch of the input source, after the checks and before the first
// post. Starting to type must not wipe it out. A stop of the scan at the same point may be
// retried, but this cancel may not.
TEST(OutputPipelineTest, ACancelJustBeforeTypingIsNotLost) {
    World world;
    world.executor.asciiCapable = false;
    world.configuration().inputMethodBehavior = InputMethodBehavior::switchToABC;
    world.executor.onSwitch = [&] { world.pipeline.applyPause(); };
    EXPECT_EQ(world.handle(), PipelineOutcome(interrupted(AckReason::cancelled, 0, "Text Editor")));
    EXPECT_TRUE(world.poster.posts.empty());
    EXPECT_EQ(world.executor.restores, 1);
}

// The focus moves to the terminal while the input source is switched, and the template has no key
// step at which it would be looked at later. Only a check before the first character can find it,
// hence the count of 0.
TEST(OutputPipelineTest, TheFirstCheckLooksAtTheFocus) {
    World world;
    world.configuration().outputTemplate = OutputTemplate::barcodeOnly(); // no key step that asks for it
    world.executor.asciiCapable = false;
    world.configuration().inputMethodBehavior = InputMethodBehavior::switchToABC;
    world.executor.onSwitch = [&] { world.environment.focusedPid = terminal.pid; };
    EXPECT_EQ(world.handle(), PipelineOutcome(interrupted(AckReason::blockedApp, 0, "Text Editor")));
}

TEST(OutputPipelineTest, DeliveryByModeAndInputSource) {
    struct Case {
        std::string name;
        OutputMode mode;
        std::optional<bool> asciiCapable;
        InputMethodBehavior behavior;
        InputSourceSwitch switchAnswer;
        TextDelivery delivery;
        // True only where type mode fell back to pasting because of the input source, which the
        // outcome then notes. Plain paste mode leaves it false.
        bool pastedForInputMethod;
        int switches;
        int restores;
    };
    using enum InputMethodBehavior;
    // The input source matters only in type mode and only if it is known not to type ASCII; with
    // no source known the text is typed. A failed switch falls back to pasting. Every attempt
    // counts as a switch, but only one that changed the source is followed by a restore, so
    // notNeeded gives 1 and 0.
    const Case cases[] = {
        {"paste mode", OutputMode::paste, false, switchToABC, InputSourceSwitch::switched,
         TextDelivery::paste, false, 0, 0},
        {"ASCII source", OutputMode::type, true, pasteText, InputSourceSwitch::switched,
         TextDelivery::keystrokes, false, 0, 0},
        {"no source", OutputMode::type, std::nullopt, pasteText, InputSourceSwitch::switched,
         TextDelivery::keystrokes, false, 0, 0},
        {"paste text", OutputMode::type, false, pasteText, InputSourceSwitch::switched, TextDelivery::paste,
         true, 0, 0},
        {"type anyway", OutputMode::type, false, typeAnyway, InputSourceSwitch::switched,
         TextDelivery::keystrokes, false, 0, 0},
        {"switched", OutputMode::type, false, switchToABC, InputSourceSwitch::switched,
         TextDelivery::keystrokes, false, 1, 1},
        {"not needed", OutputMode::type, false, switchToABC, InputSourceSwitch::notNeeded,
         TextDelivery::keystrokes, false, 1, 0},
        {"switch failed", OutputMode::type, false, switchToABC, InputSourceSwitch::failed,
         TextDelivery::paste, true, 1, 0},
    };
    for (const Case& c : cases) {
        World world;
        world.configuration().mode = c.mode;
        world.configuration().inputMethodBehavior = c.behavior;
        world.executor.asciiCapable = c.asciiCapable;
        world.executor.switchAnswer = c.switchAnswer;
        // Pasted or typed, the outcome is the same apart from the note, so the delivery has to be
        // checked in the request and on the pasteboard.
        Expected expected = typedInto("Text Editor");
        if (c.pastedForInputMethod) {
            expected.note = LogNote::pastedForInputMethod();
        }
        EXPECT_EQ(world.handle(), PipelineOutcome(expected)) << c.name;
        ASSERT_EQ(world.executor.requests.size(), 1u) << c.name;
        EXPECT_EQ(world.executor.requests[0].delivery, c.delivery) << c.name;
        EXPECT_EQ(world.executor.switches, c.switches) << c.name;
        EXPECT_EQ(world.executor.restores, c.restores) << c.name;
        // Pasting writes the code to the pasteboard once. Typing must not write to it at all, or
        // it would replace what the user had copied.
        const std::vector<std::string> writes = c.delivery == TextDelivery::paste
                                                    ? std::vector<std::string>{std::string(ean)}
                                                    : std::vector<std::string>{};
        EXPECT_EQ(world.pasteboard.writes, writes) << c.name;
    }
}

} // namespace
} // namespace vantorel
