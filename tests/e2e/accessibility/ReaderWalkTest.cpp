// A screen-reader user works the real `vantorel` by keyboard on the test X server: the welcome
// flow, the main window's pages, the pairing sheet, the approval window, the confirmation of
// Clear Log and the settings window's five tabs, each walked with Tab round its controls. At
// every step the test hears what a reader hears on the accessibility bus and checks that a reader
// would speak it: the focused control has a name and a role, a description without markup, and
// its window (the nearest frame, window or dialog above it, as a reader finds it) is the
// top-level window, a real window, and active. On the way scans come, refused and typed, and
// each heads-up message must reach the reader as a notice come on screen, named by its text,
// whether it came alone or took another's place. And the tasks a reader's user does by keys are
// heard: the welcome's next step, the approval's question with the phone's name and the result of
// each code typed, Pause turned Resume with the focus kept, a combo box's value, an app found by
// the chooser's filter and added.

#include "ScreenReader.h"
#include "app/ui/Screenshots.h"
#include "app/ui/XServer.h"
#include "app/ui/app/AppSandbox.h"
#include "app/ui/app/WindowPairing.h"
#include "support/PhoneProcess.h"
#include "support/TestServices.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::PhoneProcess;
using testing::ScreenReader;
using testing::settle;
using testing::settleUntil;

bool isWindowRole(const std::string& role) {
    return role == "frame" || role == "window" || role == "dialog" || role == "alert";
}

std::string spoken(const ScreenReader::Object& object) {
    return object.role + " '" + object.name + "'";
}

// Why a reader would not speak this focus as it should; empty when it would.
std::vector<std::string> problems(const ScreenReader::Heard& focus) {
    static const std::regex markup("<\\s*/?\\s*[A-Za-z][^>]*>");
    std::vector<std::string> found;
    const ScreenReader::Object& object = focus.object;
    if (object.name.empty()) {
        found.push_back("it has no name");
    }
    if (object.role.empty() || object.role == "invalid role" || object.role == "unknown" ||
        object.role == "filler") {
        found.push_back("it has no role a reader names (" + object.role + ")");
    }
    if (std::regex_search(object.description, markup)) {
        found.push_back("its description is markup: " + object.description);
    }
    if (focus.ancestors.empty()) {
        found.push_back("it sits in no window");
        return found;
    }
    // A reader takes the nearest window-like object above it for its window.
    const auto window =
        std::find_if(focus.ancestors.begin(), focus.ancestors.end(),
                     [](const ScreenReader::Object& above) { return isWindowRole(above.role); });
    const ScreenReader::Object& topLevel = focus.ancestors.back();
    if (window == focus.ancestors.end()) {
        found.push_back("nothing above it reads as a window; its top level is " + spoken(topLevel));
        return found;
    }
    if (&*window != &topLevel) {
        found.push_back("a reader takes " + spoken(*window) + " inside " + spoken(topLevel) +
                        " for its window");
    }
    if (!window->active) {
        found.push_back("its window " + spoken(*window) + " is not active");
    }
    return found;
}

std::string heardSteps(const std::vector<ScreenReader::Heard>& steps) {
    std::string text;
    for (const ScreenReader::Heard& step : steps) {
        text += "\n  " + spoken(step.object) +
                (step.object.description.empty() ? "" : ": " + step.object.description);
    }
    return text;
}

// The window a reader finds above a focus: the nearest frame, window, dialog or alert.
std::optional<ScreenReader::Object> windowOf(const ScreenReader::Heard& focus) {
    const auto window =
        std::find_if(focus.ancestors.begin(), focus.ancestors.end(),
                     [](const ScreenReader::Object& above) { return isWindowRole(above.role); });
    if (window == focus.ancestors.end()) {
        return std::nullopt;
    }
    return *window;
}

class ReaderWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_X_SERVER();
        VANTOREL_REQUIRE_SERVICE("secrets");
        VANTOREL_REQUIRE_SERVICE("a11y");
    }

    void TearDown() override {
        reader.reset();
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

    PhoneProcess::Pump pump() const {
        return [] { QCoreApplication::processEvents(); };
    }
    std::filesystem::path phoneFolder() const { return sandbox.folder.path() / "phone"; }

    // The app as a reader's user starts it, the desktop's accessibility on, and a reader on it.
    void start() {
        // An app of the sandbox's own, for the chooser's filter to find.
        sandbox.addApplication("org.example.ReaderNotes", "Reader Notes");
        QProcessEnvironment environment = sandbox.environment;
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        sandbox.environment = environment;
        ASSERT_TRUE(sandbox.start(app));
        reader = std::make_unique<ScreenReader>(static_cast<pid_t>(app.processId()),
                                                ScreenReader::Reading::listening);
        ASSERT_TRUE(settleUntil([] { return testing::windowNamed("Vantorel") != 0; }, 20s))
            << "no main window";
    }

    // What the reader heard since the last look, sorted into focus steps and notices shown.
    void listen() {
        for (ScreenReader::Heard& heard : reader->takeHeard()) {
            if (heard.event == ScreenReader::Heard::Event::focus) {
                focuses_.push_back(std::move(heard));
            } else if (heard.object.role == "notification" || heard.object.role == "alert") {
                notices.push_back(std::move(heard.object));
            } else if (!heard.object.name.empty()) {
                shownOthers.push_back(spoken(heard.object));
            }
        }
    }

    // The focus steps heard within `limit`, after a moment for the ones that follow the first
    // (an item view's cell after the view); none when nothing took the focus.
    std::vector<ScreenReader::Heard> focusSteps(std::chrono::milliseconds limit = 3s) {
        settleUntil(
            [&] {
                listen();
                return !focuses_.empty();
            },
            limit);
        settle(200ms);
        listen();
        std::vector<ScreenReader::Heard> steps(std::make_move_iterator(focuses_.begin()),
                                               std::make_move_iterator(focuses_.end()));
        focuses_.clear();
        return steps;
    }

    void forget() {
        settle(300ms);
        listen();
        focuses_.clear();
    }

    static void key(const QString& keys) { testing::runTool("xdotool", {"key", keys}); }

    // The window brought to the front as a click on it would, then Tab pressed round it once:
    // every step is checked as a reader speaks it. The names read, in order.
    std::vector<std::string> walk(const std::string& where, const QString& windowTitle) {
        SCOPED_TRACE(where);
        std::vector<std::string> names;
        if (testing::focusWindowNamed(windowTitle) == 0) {
            ADD_FAILURE() << where << ": no window \"" << windowTitle.toStdString() << "\"";
            return names;
        }
        forget();
        walked.clear();
        std::set<std::string> seen;
        // Round the window once; a page has far fewer controls.
        for (int press = 0; press < 60; ++press) {
            key("Tab");
            const std::vector<ScreenReader::Heard> steps = focusSteps();
            if (steps.empty()) {
                break; // nothing else takes the focus
            }
            for (const ScreenReader::Heard& step : steps) {
                for (const std::string& problem : problems(step)) {
                    ADD_FAILURE() << where << ": " << spoken(step.object) << ": " << problem;
                }
                names.push_back(step.object.name);
                walked.push_back(step);
            }
            if (!seen.insert(steps.back().object.path).second) {
                return names;
            }
        }
        return names;
    }

    // On the Safety tab: Add App… by Tab and Space, the chooser's filter typed, Down into the list,
    // Return adds the app heard there to the blocked apps.
    void chooseAppByFilter() {
        SCOPED_TRACE("choose apps");
        testing::focusWindowNamed("Settings");
        forget();
        ASSERT_TRUE(tabTo("push button", "Add App…")) << heardSteps(walked);
        key("space");
        ASSERT_TRUE(settleUntil([] { return testing::windowNamed("Choose Apps") != 0; }, 10s));
        std::vector<ScreenReader::Heard> steps = focusSteps();
        ASSERT_FALSE(steps.empty()) << "the chooser opened silently";
        EXPECT_EQ(spoken(steps.back().object), "text 'Search apps'") << heardSteps(steps);
        testing::runTool("xdotool", {"type", "--delay", "30", "reader no"});
        forget();
        key("Down");
        steps = focusSteps();
        ASSERT_FALSE(steps.empty()) << "Down from the filter said nothing";
        EXPECT_EQ(steps.back().object.name, "Reader Notes") << heardSteps(steps);
        takePicture("Choose Apps", "reader-walk-choose-apps.png");
        key("Return");
        ASSERT_TRUE(settleUntil([] { return testing::windowNamed("Choose Apps") == 0; }, 10s));
        EXPECT_TRUE(settleUntil(
            [&] {
                const std::vector<std::string> blocked = sandbox.settings().blockedApps;
                return std::any_of(blocked.begin(), blocked.end(), [](const std::string& id) {
                    return id.find("ReaderNotes") != std::string::npos;
                });
            },
            10s))
            << "Reader Notes was not added";
    }

    // A picture of the app's window of that title, as it stands, in the build folder.
    static void takePicture(const QString& windowTitle, const char* file) {
        const unsigned long window = testing::windowNamed(windowTitle);
        ASSERT_NE(window, 0u) << file;
        const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(window);
        ASSERT_FALSE(picture.isNull()) << file;
        EXPECT_TRUE(picture.save(testing::screenshotPath(file))) << file;
    }

    bool pressSoon(const std::string& role, const std::string& name) {
        return settleUntil([&] { return reader->press(role, name); }, 10s);
    }

    // Whether the reader heard, within `limit`, a notice come on screen whose name (what a reader
    // speaks of it) is such a text.
    bool noticed(const std::function<bool(const std::string&)>& text, std::chrono::milliseconds limit = 10s) {
        return settleUntil(
            [&] {
                listen();
                // Heard by its coming on screen. A reader that load slowed reads it after the next
                // message took its place, no longer showing: heard all the same.
                return std::any_of(notices.begin(), notices.end(),
                                   [&](const ScreenReader::Object& notice) { return text(notice.name); });
            },
            limit);
    }

    std::string noticesHeard() const {
        std::ostringstream shown;
        for (const ScreenReader::Object& notice : notices) {
            shown << "\n  " << spoken(notice) << (notice.showing ? "" : " (not showing)");
        }
        for (const std::string& other : shownOthers) {
            shown << "\n  not a notice: " << other;
        }
        return shown.str();
    }

    // Tab pressed until the reader hears the focus on an object of that role and name; the
    // focus steps heard on the way are in `walked`. False when Tab went round without it.
    bool tabTo(const std::string& role, const std::string& name) {
        walked.clear();
        for (int press = 0; press < 40; ++press) {
            key("Tab");
            for (ScreenReader::Heard& step : focusSteps()) {
                walked.push_back(std::move(step));
            }
            if (!walked.empty() && walked.back().object.role == role && walked.back().object.name == name) {
                return true;
            }
        }
        return false;
    }

    // The focus steps of the last walk, as heard.
    std::vector<ScreenReader::Heard> walked;
    testing::AppSandbox sandbox;
    QProcess app;
    std::unique_ptr<ScreenReader> reader;
    // Objects come on screen that a reader speaks as notices (notification, alert), and the
    // other named ones, for a report.
    std::vector<ScreenReader::Object> notices;
    std::vector<std::string> shownOthers;

  private:
    std::deque<ScreenReader::Heard> focuses_;
};

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool containsStart(const std::vector<std::string>& names, const std::string& start) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& name) { return name.starts_with(start); });
}

std::string listed(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += "\n  '" + name + "'";
    }
    return text;
}

const std::string pairStepTitles[] = {"Pair your iPhone. ", "Your iPhone is paired. "};

TEST_F(ReaderWalkTest, EveryWindowSpeaksEachFocusStepAndEveryHeadsUpMessageIsANotice) {
    AppSettings first;
    first.welcomeCompleted = false;
    first.closeNoticeShown = true;
    sandbox.save(first);
    ASSERT_NO_FATAL_FAILURE(start());

    // The welcome flow, a step at a time, its footer pressed as a reader's user presses it.
    std::vector<std::string> names = walk("welcome: local network", "Vantorel");
    EXPECT_TRUE(contains(names, "Continue")) << listed(names);
    // Space on Continue goes on to the next step, whose title and instructions the reader hears.
    ASSERT_TRUE(tabTo("push button", "Continue")) << heardSteps(walked);
    listen();
    notices.clear();
    shownOthers.clear();
    key("space");
    // A phone another test keeps in the shared keyring shows the step as paired.
    EXPECT_TRUE(noticed([](const std::string& text) {
        return std::any_of(std::begin(pairStepTitles), std::end(pairStepTitles), [&](const std::string& title) {
            return text.starts_with(title) && text.size() > title.size();
        });
    })) << noticesHeard();
    takePicture("Vantorel", "reader-walk-welcome-pair.png");
    names = walk("welcome: pairing", "Vantorel");
    EXPECT_TRUE(contains(names, "Copy Link")) << listed(names);
    // Phones other tests paired may share the keyring: then the step offers Continue alone.
    ASSERT_TRUE(pressSoon("push button", contains(names, "Pair Later") ? "Pair Later" : "Continue"));
    names = walk("welcome: try it", "Vantorel");
    EXPECT_TRUE(contains(names, "Scans appear here")) << listed(names);
    ASSERT_TRUE(pressSoon("push button", "Done"));

    // The overview, whose controls sit on cards.
    testing::focusWindowNamed("Vantorel");
    key("ctrl+1");
    settle(500ms);
    names = walk("overview", "Vantorel");
    EXPECT_TRUE(contains(names, "Pair iPhone…")) << listed(names);
    EXPECT_TRUE(containsStart(names, "Types ")) << "the output card's sentence" << listed(names);
    takePicture("Vantorel", "reader-walk-overview.png");

    // The pairing sheet, then the approval window of the phone that pairs through it.
    key("ctrl+n");
    names = walk("pairing sheet", "Pair iPhone");
    EXPECT_TRUE(contains(names, "Copy Link")) << listed(names);
    const std::string link = testing::copiedPairingLink();
    ASSERT_TRUE(link.starts_with("vantorel:")) << link;
    PhoneProcess pairing = PhoneProcess::pair(phoneFolder(), "127.0.0.1", link);
    const std::optional<std::string> code = pairing.readCode(20s, pump());
    ASSERT_TRUE(code) << pairing.wait().err;
    names = walk("approval", "Allow iPhone");
    EXPECT_TRUE(contains(names, "Verification code")) << listed(names);
    // Every focus in it is heard in a window that asks the question and says which phone asks.
    ASSERT_FALSE(walked.empty());
    for (const ScreenReader::Heard& step : walked) {
        const std::optional<ScreenReader::Object> window = windowOf(step);
        ASSERT_TRUE(window) << spoken(step.object);
        EXPECT_TRUE(window->name.starts_with("Allow “vantorel-phone · ") &&
                    window->name.ends_with("” to send scans?"))
            << spoken(*window);
        EXPECT_TRUE(window->description.find("Device ID ") != std::string::npos &&
                    window->description.find("Address 127.0.0.1.") != std::string::npos)
            << window->description;
    }
    ASSERT_TRUE(pressSoon("text", "Verification code"));
    // A wrong code, then the right one: each result is heard though the focus stays in the field.
    listen();
    notices.clear();
    shownOthers.clear();
    const std::string wrong = *code == "000000" ? "111111" : "000000";
    testing::runTool("xdotool", {"type", "--delay", "30", QString::fromStdString(wrong)});
    EXPECT_TRUE(noticed([](const std::string& text) { return text == "Wrong code — 2 tries left"; }))
        << noticesHeard();
    takePicture("Allow iPhone", "reader-walk-approval-wrong-code.png");
    testing::runTool("xdotool", {"type", "--delay", "30", QString::fromStdString(*code)});
    EXPECT_TRUE(noticed([](const std::string& text) { return text == "The code matches"; }))
        << noticesHeard();
    ASSERT_TRUE(pressSoon("push button", "Allow"));
    const PhoneProcess::Ended paired = pairing.wait(20s, pump());
    ASSERT_EQ(paired.status, 0) << paired.err;
    // With a reader listening the sheet stays, its words to be heard, until Done.
    ASSERT_TRUE(pressSoon("push button", "Done"));
    EXPECT_TRUE(settleUntil([] { return testing::windowNamed("Pair iPhone") == 0; }, 10s));

    // Pause by keyboard: the focus stays on the button, which now says Resume, and the reader
    // hears that scanning paused. Then Resume, as the scans below need typing.
    testing::focusWindowNamed("Vantorel");
    key("ctrl+1");
    settle(500ms);
    forget();
    ASSERT_TRUE(tabTo("push button", "Pause")) << heardSteps(walked);
    const struct {
        std::string next;
        bool paused;
    } toggles[] = {{"Resume", true}, {"Pause", false}};
    for (const auto& [next, paused] : toggles) {
        key("space");
        const std::vector<ScreenReader::Heard> steps = focusSteps();
        ASSERT_FALSE(steps.empty()) << "nothing heard after Space on the state button";
        for (const ScreenReader::Heard& step : steps) {
            EXPECT_NE(step.object.name, "Show All") << "the focus left the button" << heardSteps(steps);
        }
        EXPECT_EQ(spoken(steps.back().object), "push button '" + next + "'") << heardSteps(steps);
        // The state the card now shows comes first.
        const std::string& said = steps.back().object.description;
        EXPECT_EQ(said.starts_with("Paused. "), paused) << heardSteps(steps);
        EXPECT_TRUE(paused || said.starts_with("Waiting for iPhone. ") || said.starts_with("Ready. "))
            << heardSteps(steps);
    }

    // The devices page with the phone on it.
    testing::focusWindowNamed("Vantorel");
    key("ctrl+2");
    settle(500ms);
    names = walk("devices", "Vantorel");
    EXPECT_TRUE(containsStart(names, "More options for ")) << listed(names);

    // Heads-up messages while the test's window has the keyboard, or one of the app's: a refusal
    // alone on screen, then a typed scan, and a refusal that takes its place on screen.
    QPlainTextEdit notes;
    notes.setWindowTitle("Notes of the reader walk");
    notes.setGeometry(0, 0, 360, 240);
    notes.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&notes));
    const std::string ownAppInFront = "Click the app you want to type into";
    listen();
    notices.clear();
    shownOthers.clear();
    const PhoneProcess::Ended alone =
        PhoneProcess::send(phoneFolder(), "127.0.0.1", {"READ-1"}).wait(20s, pump());
    ASSERT_EQ(alone.out.size(), 1u) << alone.err;
    EXPECT_FALSE(alone.out[0].starts_with("READ-1\ttyped")) << alone.out[0];
    EXPECT_TRUE(noticed([&](const std::string& text) { return text == ownAppInFront; })) << noticesHeard();
    // Gone from the screen before the next.
    settle(3s);

    testing::focusWindow(notes.winId());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&notes));
    notes.setFocus();
    listen();
    notices.clear();
    shownOthers.clear();
    // The pause leaves the typed scan's message on screen long enough for a loaded reader to
    // read its name before the refusal takes its place, and the test time to bring ours to front.
    PhoneProcess two =
        PhoneProcess::send(phoneFolder(), "127.0.0.1", {"READ-2", "READ-3"}, {"--pause", "3000"});
    ASSERT_TRUE(settleUntil([&] { return notes.toPlainText().contains("READ-2"); }, 20s))
        << "READ-2 not typed";
    testing::focusWindow(testing::windowNamed("Vantorel"));
    const PhoneProcess::Ended answered = two.wait(20s, pump());
    ASSERT_EQ(answered.out.size(), 2u) << answered.err;
    EXPECT_TRUE(answered.out[0].starts_with("READ-2\ttyped")) << answered.out[0];
    EXPECT_FALSE(answered.out[1].starts_with("READ-3\ttyped")) << answered.out[1];
    EXPECT_TRUE(noticed([](const std::string& text) { return text.starts_with("READ-2 → "); }))
        << noticesHeard();
    EXPECT_TRUE(noticed([&](const std::string& text) { return text == ownAppInFront; })) << noticesHeard();
    notes.hide();

    // The log, then Clear Log with the table holding the focus: the focus comes back to a
    // named control.
    testing::focusWindowNamed("Vantorel");
    key("ctrl+3");
    settle(500ms);
    names = walk("log", "Vantorel");
    EXPECT_TRUE(contains(names, "Search codes, devices, apps")) << listed(names);
    EXPECT_TRUE(contains(names, "Clear Log…")) << listed(names);
    bool inTable = false;
    for (int press = 0; press < 10 && !inTable; ++press) {
        key("Tab");
        for (const ScreenReader::Heard& step : focusSteps()) {
            inTable = inTable || step.object.role == "table" ||
                      std::any_of(step.ancestors.begin(), step.ancestors.end(),
                                  [](const ScreenReader::Object& above) { return above.role == "table"; });
        }
    }
    ASSERT_TRUE(inTable) << "Tab never reached the log's table";
    ASSERT_TRUE(pressSoon("push button", "Clear Log…"));
    names = walk("confirmation", "Clear the log\\?");
    EXPECT_TRUE(contains(names, "Cancel")) << listed(names);
    ASSERT_TRUE(pressSoon("push button", "Clear Log"));
    ASSERT_TRUE(settleUntil([] { return testing::windowNamed("Clear the log\\?") == 0; }, 10s));
    testing::focusWindowNamed("Vantorel");
    std::vector<ScreenReader::Heard> after = focusSteps();
    ASSERT_FALSE(after.empty()) << "the main window took the focus back silently";
    EXPECT_EQ(after.back().object.name, "Search codes, devices, apps") << spoken(after.back().object);
    for (const std::string& problem : problems(after.back())) {
        ADD_FAILURE() << "after Clear Log: " << problem;
    }

    // Settings, each tab chosen as a reader's user chooses it.
    key("ctrl+comma");
    ASSERT_TRUE(settleUntil([] { return testing::windowNamed("Settings") != 0; }, 10s));
    const std::vector<std::pair<std::string, std::string>> tabs = {
        {"General", "Open Vantorel when I log in"},
        {"Output", "Types "},
        {"Safety", "Blocked apps"},
        {"Log", "Choose…"},
        {"Network", ""},
    };
    for (const auto& [tab, oneOfThem] : tabs) {
        ASSERT_TRUE(pressSoon("page tab", tab)) << tab;
        settle(300ms);
        names = walk("settings: " + tab, "Settings");
        EXPECT_GT(names.size(), 1u) << tab << listed(names);
        EXPECT_TRUE(containsStart(names, oneOfThem)) << tab << listed(names);
        if (tab == "General") {
            // A combo box is heard with its chosen value.
            EXPECT_TRUE(std::any_of(walked.begin(), walked.end(), [](const ScreenReader::Heard& step) {
                return spoken(step.object) == "combo box 'Classic Scanner'";
            })) << heardSteps(walked);
        }
        if (tab == "Safety") {
            takePicture("Settings", "reader-walk-settings-safety.png");
            chooseAppByFilter();
        }
    }

    EXPECT_EQ(app.state(), QProcess::Running);
    EXPECT_TRUE(reader->tally().lost.empty()) << reader->tally().lost;
}

} // namespace
} // namespace vantorel
