// Scans typed through GNOME's real portal (xdg-desktop-portal with xdg-desktop-portal-gnome and
// gnome-shell's mutter behind it) into a native GTK 4 text field and an X text field on the
// shell's Xwayland, at each typing speed and pasted: exact, in order, as many arrived as the phone
// was told were typed, and no key left down (a held key repeats, and shows on the X server). The
// desktop's own answers too: a refusal in its dialog, and the shell's Stop Screen Sharing.

#include "GnomeAppFixture.h"
#include "app/ui/app/WindowPairing.h"
#include "support/WaylandTarget.h"
#include "support/wayland/AccessibleApp.h"

#include <QDBusConnection>

#include <algorithm>
#include <sstream>

// Xlib's macros last, after Qt's headers.
#include "support/XServerKeys.h"

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::AccessibleApp;
using testing::WaylandTarget;

bool startsWith(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

// Tabs and line ends shown, for failure messages.
std::string visible(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c == '\t' ? std::string("\\t") : c == '\n' ? std::string("\\n\n") : std::string(1, c);
    }
    return out;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Every printable ASCII character, space inside, over and over: 340 of them.
std::string printableAscii() {
    std::string text;
    for (int i = 1; i <= 340; ++i) {
        text += static_cast<char>(0x20 + i % 95);
    }
    return text;
}

struct Case {
    const char* name;
    std::vector<std::string> codes;
};

std::vector<Case> typedCases() {
    std::vector<std::string> batch;
    for (int i = 1; i <= 10; ++i) {
        batch.push_back("BATCH-" + std::to_string(100 + i));
    }
    return {
        {"320+ printable ASCII", {printableAscii()}},
        {"the code, Tab, quantity, Enter", {"HELLO-42"}},
        // Keysyms the layout lacks, which mutter drops: the app must paste them.
        {"accents and Cyrillic", {"Grüße café Ångström Жук и ёж"}},
        {"CJK", {"日本語のテキスト"}},
        {"emoji", {"😀👍🎉"}},
        {"ten codes at once", batch},
    };
}

class GnomeTypingTest : public testing::GnomeAppFixture {
  protected:
    // The scans in the window's text field, code Tab 1 Enter each, with no notice, panel or sound.
    void typeQuietly(TypingSpeed speed, OutputMode mode) {
        changeSettings([&](AppSettings& settings) {
            settings.characterSet = OutputCharacterSet::unicode;
            settings.outputTemplate = OutputTemplate::barcodeTabQuantityEnter();
            settings.typingSpeed = speed;
            settings.outputMode = mode;
            settings.notice = NoticeMode::off;
            settings.hudMode = HUDMode::never;
            settings.soundStyle = SoundStyle::off;
        });
    }

    // A window in front, once the app's keyboard session is live: a first scan is sent until it
    // is typed (the grant lands a moment after the dialog), then the field is emptied. Not a
    // fatal failure, so that the other windows and speeds still show what they get.
    ::testing::AssertionResult openWindow(std::optional<WaylandTarget>& target, bool onX) {
        target.emplace(window(onX), pump());
        if (!target->ready()) {
            return ::testing::AssertionFailure() << target->failure();
        }
        std::string answers;
        if (!startsWith(sendUntilTyped("READY", answers), "READY\ttyped")) {
            return ::testing::AssertionFailure() << "the app's keyboard session never typed:\n" << answers;
        }
        testing::settle(1s);
        if (!target->clear(pump())) {
            return ::testing::AssertionFailure() << "the window does not answer";
        }
        return ::testing::AssertionSuccess();
    }

    // What the field holds once it holds `expected`, or once nothing more came for a while.
    std::string arrived(WaylandTarget& target, const std::string& expected) {
        std::string last;
        auto changed = std::chrono::steady_clock::now();
        const auto deadline = changed + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string now = target.text(pump()).value_or("(no answer)");
            if (now == expected) {
                return now;
            }
            if (now != last) {
                last = now;
                changed = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - changed > 3s) {
                break;
            }
            testing::settle(50ms);
        }
        return last;
    }

    // The keys the shell's Xwayland holds down, as keycodes; empty when none.
    std::string xKeysDown() {
        Display* display = testing::openDisplay(gnome->xDisplay, gnome->xAuthority);
        if (display == nullptr) {
            return "(no connection to Xwayland)";
        }
        char keys[32] = {};
        XQueryKeymap(display, keys);
        XCloseDisplay(display);
        std::string down;
        for (int code = 0; code < 256; ++code) {
            if ((keys[code / 8] >> (code % 8)) & 1) {
                down += std::to_string(code) + " ";
            }
        }
        return down;
    }

    // Each case typed into the window: exact, as many arrived as were told typed, and nothing
    // more after a wait longer than the keyboard's repeat delay.
    void typeEach(WaylandTarget& target, const std::vector<Case>& cases, bool onX) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_TRUE(target.clear(pump()));
            const std::vector<std::string> answers = send(c.codes);
            std::string expected;
            std::size_t told = 0;
            std::ostringstream said;
            for (std::size_t i = 0; i < c.codes.size(); ++i) {
                expected += c.codes[i] + "\t1\n";
                const bool typed = i < answers.size() && startsWith(answers[i], c.codes[i] + "\ttyped");
                told += typed ? 1 : 0;
                said << (i < answers.size() ? answers[i] : std::string("(no answer)")) << "\n";
            }
            EXPECT_EQ(told, c.codes.size()) << said.str();
            const std::string text = arrived(target, expected);
            EXPECT_TRUE(text == expected) << "arrived:\n" << visible(text) << "\nexpected:\n" << visible(expected);
            std::size_t whole = 0;
            for (const std::string& code : c.codes) {
                whole += occurrences(text, code + "\t1\n") == 1 ? 1 : 0;
            }
            EXPECT_EQ(whole, told) << "told typed " << told << ", arrived whole " << whole;
            testing::settle(1200ms);
            const std::string later = target.text(pump()).value_or("(no answer)");
            EXPECT_EQ(later, text) << "more came after the scan (a key left down repeats): "
                                   << later.size() - std::min(later.size(), text.size()) << " bytes";
            if (onX) {
                EXPECT_EQ(xKeysDown(), "") << "keys left down on Xwayland";
            }
        }
    }
};

TEST_F(GnomeTypingTest, ScansArriveExactlyInANativeAndAnXWindowAtEachSpeed) {
    ASSERT_NO_FATAL_FAILURE(pair());
    const std::vector<Case> cases = typedCases();
    for (const TypingSpeed speed : {TypingSpeed::fast, TypingSpeed::normal, TypingSpeed::careful}) {
        SCOPED_TRACE("typing speed " + std::string(rawValue(speed)));
        typeQuietly(speed, OutputMode::type);
        // Version 1 of the portal: its dialog comes at every start.
        ASSERT_NO_FATAL_FAILURE(startAnswering("share"));
        for (const bool onX : {false, true}) {
            SCOPED_TRACE(onX ? "X field on Xwayland" : "native GTK field");
            std::optional<WaylandTarget> target;
            const ::testing::AssertionResult opened = openWindow(target, onX);
            EXPECT_TRUE(opened);
            if (opened) {
                typeEach(*target, cases, onX);
            }
        }
        stopApp();
    }
}

TEST_F(GnomeTypingTest, PastedScansArriveExactlyInANativeAndAnXWindow) {
    ASSERT_NO_FATAL_FAILURE(pair());
    typeQuietly(TypingSpeed::normal, OutputMode::paste);
    ASSERT_NO_FATAL_FAILURE(startAnswering("share"));
    const std::vector<Case> all = typedCases();
    const std::vector<Case> cases{all[0], all[1], all[2], all[4], all[5]};
    for (const bool onX : {false, true}) {
        SCOPED_TRACE(onX ? "X field on Xwayland" : "native GTK field");
        std::optional<WaylandTarget> target;
        const ::testing::AssertionResult opened = openWindow(target, onX);
        EXPECT_TRUE(opened);
        if (opened) {
            typeEach(*target, cases, onX);
        }
    }
}

class GnomeAnswersTest : public GnomeTypingTest {
  protected:
    void startOnTheBus(const std::string& choice) {
        QProcessEnvironment screenReader;
        screenReader.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        ASSERT_NO_FATAL_FAILURE(startAnswering(choice, screenReader));
        bus.emplace(QDBusConnection::connectToBus(QString::fromStdString(gnome->sessionBus), "gnome-session"));
        windows.emplace(static_cast<pid_t>(app.processId()), *bus);
    }

    void TearDown() override {
        windows.reset();
        bus.reset();
        QDBusConnection::disconnectFromBus("gnome-session");
        GnomeTypingTest::TearDown();
    }

    ::testing::AssertionResult showsSoon(const std::vector<std::pair<std::string, std::string>>& wanted) {
        std::vector<AccessibleApp::Element> shown;
        const auto all = [&] {
            shown = windows->shown();
            return std::all_of(wanted.begin(), wanted.end(), [&](const auto& one) {
                return std::find_if(shown.begin(), shown.end(), [&](const AccessibleApp::Element& element) {
                           return element.role == one.first && element.name == one.second;
                       }) != shown.end();
            });
        };
        if (testing::settleUntil(all, 15s)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "not all shown among:\n" << shown;
    }

    std::optional<QDBusConnection> bus;
    std::optional<AccessibleApp> windows;
};

// "Cancel" in the desktop's dialog, then the shell's own stop after a grant: the app says so and
// offers to ask again; the phone hears the scan was logged, and nothing is typed.
TEST_F(GnomeAnswersTest, ARefusalAndTheShellsStopAreShownAndNothingIsTyped) {
    ASSERT_NO_FATAL_FAILURE(pair());
    typeQuietly(TypingSpeed::normal, OutputMode::type);

    ASSERT_NO_FATAL_FAILURE(startOnTheBus("cancel"));
    EXPECT_TRUE(showsSoon({{"label", "Typing not allowed"}, {"push button", "Ask Again…"}}));
    {
        WaylandTarget field(window(false), pump());
        ASSERT_TRUE(field.ready()) << field.failure();
        const std::vector<std::string> refused = send({"4006381333931"});
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_TRUE(startsWith(refused[0], "4006381333931\tlogged\tnoAccessibility")) << refused[0];
        testing::settle(1s);
        EXPECT_EQ(field.text(pump()), "");
    }
    windows.reset();
    stopApp();

    ASSERT_NO_FATAL_FAILURE(startOnTheBus("share"));
    std::optional<WaylandTarget> field;
    ASSERT_TRUE(openWindow(field, false));
    ASSERT_TRUE(stopSharingInTheShell());
    EXPECT_TRUE(showsSoon({{"label", "Typing stopped by the desktop"}, {"push button", "Ask Again…"}}));
    const std::vector<std::string> stopped = send({"HELLO-44"});
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_TRUE(startsWith(stopped[0], "HELLO-44\tlogged\tnoAccessibility")) << stopped[0];
    testing::settle(1s);
    EXPECT_EQ(field->text(pump()), "");
}

} // namespace
} // namespace vantorel
