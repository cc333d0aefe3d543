// A blind user does every task of the real `vantorel` by keyboard with Orca, under a window
// manager on the test X server, and what Orca says is the oracle: the test reads Orca's
// utterances and waits, with a bound, for the words each task must be heard with.

#include "Orca.h"
#include "app/ui/XServer.h"
#include "app/ui/app/AppSandbox.h"
#include "app/ui/app/WindowPairing.h"
#include "support/ChildProcess.h"
#include "support/PhoneProcess.h"
#include "support/StatusNotifierWatcher.h"
#include "support/TestServices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::Orca;
using testing::PhoneProcess;
using testing::settleUntil;

// Orca's echo of a key pressed ("tab ", "left shift "), as against what it says of the app.
bool isEcho(const std::string& line) {
    return line.ends_with(' ');
}

// The names of the root window's properties. A window manager that ends leaves its own there
// (_NET_SUPPORTED among them), and Qt, reading that list unchecked, then asks a manager that is
// gone to activate each window: the desktop tests after this one would have none focused.
std::vector<std::string> rootProperties() {
    std::vector<std::string> names;
    for (const QString& line : testing::runTool("xprop", {"-root"}).split('\n')) {
        const qsizetype type = line.indexOf('(');
        if (type > 0 && !line.front().isSpace()) {
            names.push_back(line.left(type).toStdString());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class OrcaWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_X_SERVER();
        VANTOREL_REQUIRE_SERVICE("secrets");
        VANTOREL_REQUIRE_SERVICE("a11y");
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        ASSERT_FALSE(openbox.isEmpty()) << "openbox is not installed (tools/debian-packages.txt lists it: run make deps)";
        rootBefore_ = rootProperties();
        ASSERT_FALSE(rootBefore_.empty()) << "xprop could not read the root window (x11-utils)";
        // Its own settings: none of its keys (Ctrl+Alt+arrows switch desktops) takes the app's.
        const std::filesystem::path settings = sandbox.folder.path() / "openbox.xml";
        std::ofstream(settings) << "<?xml version=\"1.0\"?>\n"
                                   "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                   "<focus><focusNew>yes</focusNew></focus><keyboard/><mouse/>\n"
                                   "</openbox_config>\n";
        windowManager.emplace(
            std::vector<std::string>{openbox.toStdString(), "--sm-disable", "--config-file", settings.string()});
        ASSERT_GT(windowManager->pid(), 0) << "openbox did not start";
        orca = std::make_unique<Orca>(sandbox.folder.path() / "orca");
        ASSERT_EQ(orca->problem(), "");
    }

    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
        if (orca) {
            const std::string stem = std::string(VANTOREL_BINARY_DIR) + "/" + transcriptName;
            std::ofstream(stem + ".log") << orca->log();
            std::ofstream transcript(stem + "-said.txt");
            for (const std::string& line : orca->said()) {
                transcript << line << '\n';
            }
        }
        orca.reset();
        stopWindowManager();
    }

    // Leaves the X server as the test found it, for the desktop tests that run after this one.
    void stopWindowManager() {
        if (windowManager && windowManager->pid() > 0) {
            ::kill(windowManager->pid(), SIGTERM);
            windowManager->wait(5s, pump());
        }
        windowManager.reset();
        for (const std::string& name : rootProperties()) {
            if (!std::binary_search(rootBefore_.begin(), rootBefore_.end(), name)) {
                testing::runTool("xprop", {"-root", "-remove", QString::fromStdString(name)});
            }
        }
        EXPECT_EQ(rootProperties(), rootBefore_) << "the window manager's properties stay on the root window";
    }

    std::filesystem::path phoneFolder() const { return sandbox.folder.path() / "phone"; }

    // The app started, its welcome done or not and its close notice already seen, until Orca
    // says its window.
    void start(bool welcomeCompleted) {
        AppSettings settings;
        settings.welcomeCompleted = welcomeCompleted;
        settings.closeNoticeShown = true;
        sandbox.save(settings);
        sandbox.addApplication("org.example.ReaderNotes", "Reader Notes");
        sandbox.environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        // The walk is on the test X server, whatever desktop the runner sits in: a Wayland one's
        // variables would have the app type through a portal instead.
        sandbox.environment.remove("XDG_SESSION_TYPE");
        sandbox.environment.remove("WAYLAND_DISPLAY");
        ASSERT_TRUE(sandbox.start(app));
        ASSERT_TRUE(hear("^Vantorel frame", 30s)) << "the app's window was never heard:" << since();
    }

    static void key(const QString& keys) { testing::runTool("xdotool", {"key", "--delay", "60", keys}); }
    static void type(const QString& text) { testing::runTool("xdotool", {"type", "--delay", "40", text}); }

    // Waits for an utterance after the last one heard that `pattern` finds; the text heard.
    std::optional<std::string> hear(const std::string& pattern, std::chrono::milliseconds limit = 15s) {
        const std::regex wanted(pattern);
        std::optional<std::string> found;
        settleUntil(
            [&] {
                const std::vector<std::string> said = orca->said(heard_);
                for (std::size_t i = 0; i < said.size(); ++i) {
                    if (std::regex_search(said[i], wanted)) {
                        found = said[i];
                        heard_ += i + 1;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }

    // Whether Orca said what `pattern` finds at any time, waiting for it with a bound; what is
    // heard next stays where it was.
    bool saidAnyTime(const std::string& pattern, std::chrono::milliseconds limit = 15s) {
        const std::regex wanted(pattern);
        return settleUntil(
            [&] {
                const std::vector<std::string> said = orca->said(0);
                return std::any_of(said.begin(), said.end(),
                                   [&](const std::string& line) { return std::regex_search(line, wanted); });
            },
            limit);
    }

    // What Orca said since the last utterance heard, for a failure's message.
    std::string since() const {
        std::string text;
        for (const std::string& line : orca->said(heard_)) {
            text += "\n  '" + line + "'";
        }
        return text.empty() ? " nothing" : text;
    }

    // The utterance that follows the last one heard, once it comes (empty when none does).
    std::string next() {
        std::vector<std::string> said;
        settleUntil([&] { return !(said = orca->said(heard_)).empty(); }, 5s);
        if (said.empty()) {
            return {};
        }
        ++heard_;
        return said.front();
    }

    // Presses `keys` once; the first thing Orca says after its echo (empty when nothing comes).
    std::string firstSaidAfter(const QString& keys) {
        heard_ = orca->mark();
        key(keys);
        std::string first;
        settleUntil(
            [&] {
                const std::vector<std::string> said = orca->said(heard_);
                const auto found = std::find_if_not(said.begin(), said.end(), isEcho);
                if (found == said.end()) {
                    return false;
                }
                first = *found;
                heard_ += static_cast<std::size_t>(found - said.begin()) + 1;
                return true;
            },
            5s);
        return first;
    }

    // Presses `keys` (an arrow key) until Orca says something `pattern` finds; false at once when
    // a press is heard with nothing but its echo, and after `presses` without.
    bool arrowTo(const std::string& pattern, const QString& keys, int presses) {
        const std::regex wanted(pattern);
        for (int press = 0; press < presses; ++press) {
            heard_ = orca->mark();
            key(keys);
            std::vector<std::string> said;
            if (!settleUntil(
                    [&] {
                        said = orca->said(heard_);
                        return std::any_of(said.begin(), said.end(),
                                           [](const std::string& line) { return !isEcho(line); });
                    },
                    5s)) {
                return false;
            }
            testing::settle(300ms);
            said = orca->said(heard_);
            for (std::size_t i = 0; i < said.size(); ++i) {
                if (!isEcho(said[i]) && std::regex_search(said[i], wanted)) {
                    heard_ += i + 1;
                    return true;
                }
            }
        }
        return false;
    }

    // Presses Tab until Orca says something `pattern` finds; false when it went round without.
    bool tabTo(const std::string& pattern, int presses = 30, const QString& keys = "Tab") {
        const std::regex wanted(pattern);
        for (int press = 0; press < presses; ++press) {
            heard_ = orca->mark();
            key(keys);
            // Orca echoes the key, then says what took the focus (its description may follow).
            std::size_t echo = 0;
            std::vector<std::string> said;
            settleUntil(
                [&] {
                    said = orca->said(heard_);
                    const auto found = std::find_if(said.begin(), said.end(), isEcho);
                    echo = static_cast<std::size_t>(found - said.begin());
                    return found != said.end() &&
                           std::any_of(found + 1, said.end(), [](const std::string& line) { return !isEcho(line); });
                },
                5s);
            testing::settle(300ms);
            said = orca->said(heard_);
            for (std::size_t i = echo; i < said.size(); ++i) {
                if (std::regex_search(said[i], wanted)) {
                    heard_ += i + 1;
                    return true;
                }
            }
        }
        return false;
    }

    // Enter on the app's icon, as the tray host passes it on; what Orca says next is heard from
    // here.
    bool activateIcon(const QString& item) {
        heard_ = orca->mark();
        return testing::StatusNotifierWatcher::activate(item);
    }

    PhoneProcess::Pump pump() const {
        return [] { QCoreApplication::processEvents(); };
    }

    testing::AppSandbox sandbox;
    // Where Orca's log and words are left in the build folder, one pair a test.
    std::string transcriptName = "orca-walk";
    std::optional<ChildProcess> windowManager;
    std::unique_ptr<Orca> orca;
    QProcess app;

  private:
    std::size_t heard_ = 0;
    std::vector<std::string> rootBefore_;
};

TEST_F(OrcaWalkTest, ABlindUserDoesEveryTaskByKeyboardAndOrcaSaysSo) {
    ASSERT_NO_FATAL_FAILURE(start(false));

    // The flow opens on the first step typing allows, said as it shows. A loaded machine may
    // bring typing later: the flow then starts on Allow typing and moves on by itself.
    EXPECT_TRUE(saidAnyTime("Let your iPhone find this computer\\. ", 90s))
        << "the welcome never showed the step after typing, or it was not heard:" << since();

    // Each welcome step as it shows; on the pairing step a phone pairs, its approval asked in words.
    ASSERT_TRUE(tabTo("^Continue push button")) << since();
    key("space");
    EXPECT_TRUE(hear("(Pair your iPhone|Your iPhone is paired)\\. ")) << since();
    ASSERT_TRUE(tabTo("^Copy Link push button")) << since();
    key("space");
    EXPECT_TRUE(hear("Link copied")) << since();
    const std::string link = testing::runTool("xclip", {"-o", "-selection", "clipboard"}).trimmed().toStdString();
    ASSERT_TRUE(link.starts_with("vantorel:")) << link;
    PhoneProcess pairing = PhoneProcess::pair(phoneFolder(), "127.0.0.1", link);
    const std::optional<std::string> code = pairing.readCode(20s, pump());
    ASSERT_TRUE(code) << pairing.wait().err;
    EXPECT_TRUE(hear("^Allow “vantorel-phone · [0-9a-f]+” to send scans\\? dialog")) << since();
    // Said as the request comes, before or after the window: one pause after the ellipsis, not
    // an ellipsis and a full stop.
    EXPECT_TRUE(saidAnyTime("^notification Waiting for approval… Type the 6-digit code"));
    const std::string wrong = *code == "000000" ? "111111" : "000000";
    type(QString::fromStdString(wrong));
    EXPECT_TRUE(hear("Wrong code — 2 tries left")) << since();
    type(QString::fromStdString(*code));
    EXPECT_TRUE(hear("The code matches")) << since();
    ASSERT_TRUE(tabTo("^Allow push button")) << since();
    key("space");
    const PhoneProcess::Ended paired = pairing.wait(20s, pump());
    ASSERT_EQ(paired.status, 0) << paired.err;
    EXPECT_TRUE(hear("Try it\\. ")) << since();
    // A scan typed into the step's field: the result is said.
    const PhoneProcess::Ended tried = PhoneProcess::send(phoneFolder(), "127.0.0.1", {"4006381333931"}).wait(20s, pump());
    ASSERT_EQ(tried.out.size(), 1u) << tried.err;
    EXPECT_TRUE(hear("It works! Vantorel typed 4006381333931")) << tried.out[0] << since();
    ASSERT_TRUE(tabTo("^Done push button")) << since();
    key("space");

    // Pause and resume by keyboard, the focus kept on the button.
    ASSERT_TRUE(hear("^Sidebar")) << since();
    key("ctrl+1");
    ASSERT_TRUE(tabTo("^Pause push button")) << since();
    key("space");
    EXPECT_TRUE(hear("^Resume push button")) << since();
    EXPECT_TRUE(hear("^Paused\\. ")) << since();
    key("space");
    EXPECT_TRUE(hear("^Pause push button")) << since();

    // A device's More options, opened and closed by keys: back on the button, Orca says it, not
    // the window around it.
    key("ctrl+2");
    ASSERT_TRUE(tabTo("^More options for vantorel-phone")) << since();
    key("space");
    EXPECT_TRUE(hear("^Remove…")) << since();
    key("Escape");
    EXPECT_TRUE(hear("^More options for vantorel-phone", 10s)) << "closing the menu:" << since();

    // Settings: a combo box's value as it is reached and as the arrow keys change it.
    key("ctrl+comma");
    ASSERT_TRUE(hear("^Settings")) << since();
    ASSERT_TRUE(tabTo("^Sound combo box")) << since();
    EXPECT_EQ(next(), "Classic Scanner.");
    key("Down");
    EXPECT_TRUE(hear("Alert Sounds")) << since();
    key("Up");
    EXPECT_TRUE(hear("Classic Scanner")) << since();

    // A chip of the template and how to move it; moved, it says where it went.
    ASSERT_TRUE(tabTo("^General page tab")) << since();
    key("Right");
    EXPECT_TRUE(hear("^Output page tab")) << since();
    ASSERT_TRUE(tabTo("^Barcode")) << since();
    EXPECT_TRUE(hear("moves it")) << since();
    key("ctrl+alt+Right");
    EXPECT_TRUE(hear("Barcode moved to place 2 of 2")) << since();
    key("ctrl+alt+Left");
    EXPECT_TRUE(hear("Barcode moved to place 1 of 2")) << since();

    // A text token added through its small window: the field stays Orca's as the text is typed
    // and read back by the arrows (a popup's field was left after its first line).
    ASSERT_TRUE(tabTo("^Add ")) << since();
    key("space");
    // Opened by a key, the menu starts on its first item.
    EXPECT_TRUE(hear("^Barcode")) << since();
    ASSERT_TRUE(arrowTo("^Text…", "Down", 3)) << since();
    key("Return");
    EXPECT_TRUE(hear("^Text frame")) << since();
    EXPECT_TRUE(hear("Text to type")) << since();
    type("ab");
    key("Left");
    EXPECT_TRUE(hear("^b$")) << since();
    key("Return");
    EXPECT_TRUE(hear("^Text ab push button")) << since();

    // Choose Apps by its filter, then the app removed again, all by keys.
    ASSERT_TRUE(tabTo("^Output page tab")) << since();
    key("Right");
    EXPECT_TRUE(hear("^Safety page tab")) << since();
    ASSERT_TRUE(tabTo("^Add App…")) << since();
    key("space");
    EXPECT_TRUE(hear("^Search apps")) << since();
    type("reader no");
    key("Down");
    EXPECT_TRUE(hear("Reader Notes")) << since();
    key("Return");
    // Back on the Safety tab once the app is in.
    ASSERT_TRUE(hear("^Settings frame")) << since();
    ASSERT_TRUE(settleUntil(
        [&] {
            const std::vector<std::string> blocked = sandbox.settings().blockedApps;
            return std::find(blocked.begin(), blocked.end(), "org.example.ReaderNotes") != blocked.end();
        },
        10s))
        << "Reader Notes was not added";
    // And taken off again by keys: the list reached, its rows heard by their apps' names as the
    // arrow keys reach them, the app's row selected so, then Remove Selected Apps, heard removing it.
    // Tab goes round the window from wherever the focus came back to after the dialog (on a
    // loaded machine the first key may come before Settings has it back).
    ASSERT_TRUE(tabTo("^multi-select List with [0-9]+ items", 40)) << since();
    const std::string readerNotes = "^Reader Notes, org\\.example\\.ReaderNotes";
    ASSERT_TRUE(arrowTo(readerNotes, "End", 1) || arrowTo(readerNotes, "Home", 1) ||
                arrowTo(readerNotes, "Down", 70))
        << "no row of the list said its app by the arrow keys:" << since();
    ASSERT_TRUE(tabTo("^Remove Selected Apps push button")) << since();
    key("space");
    EXPECT_TRUE(hear("Removed Reader Notes")) << since();
    EXPECT_TRUE(settleUntil(
        [&] {
            const std::vector<std::string> blocked = sandbox.settings().blockedApps;
            return std::find(blocked.begin(), blocked.end(), "org.example.ReaderNotes") == blocked.end();
        },
        10s))
        << "Reader Notes was not removed";
    key("Escape");
    EXPECT_TRUE(settleUntil([] { return testing::windowNamed("Settings") == 0; }, 10s)) << "Escape left Settings open";

    // The log: its search field reached by Tab from the sidebar, then Clear Log asked as an alert.
    ASSERT_TRUE(hear("^Vantorel frame")) << since();
    key("ctrl+3");
    // Come back to with a search in it: Tab selects the text, whose news Qt tells before the
    // focus, and Orca read the text out before saying where it was, or said nothing at all.
    ASSERT_TRUE(tabTo("^Search codes, devices, apps")) << since();
    type("4006");
    ASSERT_TRUE(tabTo("^Sidebar", 40, "shift+Tab")) << since();
    const std::string field = firstSaidAfter("Tab");
    EXPECT_TRUE(field.starts_with("Search codes, devices, apps"))
        << "Tab from the sidebar: '" << field << "'" << since();
    ASSERT_TRUE(tabTo("^Clear Log… push button")) << since();
    key("space");
    EXPECT_TRUE(hear("Clear the log\\?")) << since();
    EXPECT_TRUE(hear("^Cancel push button")) << since();
    key("Escape");

    // An approval left to expire: first the phone gives up before the computer does.
    key("ctrl+n");
    ASSERT_TRUE(tabTo("^Copy Link push button")) << since();
    key("space");
    EXPECT_TRUE(hear("Link copied")) << since();
    std::string again = testing::runTool("xclip", {"-o", "-selection", "clipboard"}).trimmed().toStdString();
    PhoneProcess impatient = PhoneProcess::pair(phoneFolder() / "2", "127.0.0.1", again, {"--wait", "2"});
    ASSERT_TRUE(impatient.readCode(20s, pump())) << impatient.wait().err;
    EXPECT_TRUE(hear("^Allow “vantorel-phone · [0-9a-f]+” to send scans\\? dialog")) << since();
    EXPECT_EQ(impatient.wait(20s, pump()).status, 1);
    EXPECT_TRUE(hear("Pairing request expired")) << since();

    // Then the computer gives up first: a phone that would wait longer than the app's minute,
    // nobody answers, and the app's own timer expires the request.
    ASSERT_TRUE(tabTo("^Regenerate push button")) << since();
    key("space");
    ASSERT_TRUE(tabTo("^Copy Link push button")) << since();
    key("space");
    EXPECT_TRUE(hear("Link copied")) << since();
    again = testing::runTool("xclip", {"-o", "-selection", "clipboard"}).trimmed().toStdString();
    const auto asked = std::chrono::steady_clock::now();
    PhoneProcess patient = PhoneProcess::pair(phoneFolder() / "3", "127.0.0.1", again, {"--wait", "150"});
    ASSERT_TRUE(patient.readCode(20s, pump())) << patient.wait().err;
    EXPECT_TRUE(hear("^Allow “vantorel-phone · [0-9a-f]+” to send scans\\? dialog")) << since();
    EXPECT_TRUE(hear("Pairing request expired", 120s)) << since();
    // Not before the app's minute from the request, and while the phone still waited: it was
    // told no rather than giving up ("did not answer in time").
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 60s);
    const PhoneProcess::Ended expired = patient.wait(20s, pump());
    EXPECT_EQ(expired.status, 1) << expired.err;
    EXPECT_NE(expired.err.find("declined"), std::string::npos) << expired.err;

    // And one allowed: its words are heard, the sheet staying for them however far behind Orca is.
    ASSERT_TRUE(tabTo("^Regenerate push button")) << since();
    key("space");
    ASSERT_TRUE(tabTo("^Copy Link push button")) << since();
    key("space");
    EXPECT_TRUE(hear("Link copied")) << since();
    again = testing::runTool("xclip", {"-o", "-selection", "clipboard"}).trimmed().toStdString();
    PhoneProcess allowed = PhoneProcess::pair(phoneFolder() / "4", "127.0.0.1", again);
    const std::optional<std::string> secondCode = allowed.readCode(20s, pump());
    ASSERT_TRUE(secondCode) << allowed.wait().err;
    EXPECT_TRUE(hear("^Allow “vantorel-phone · [0-9a-f]+” to send scans\\? dialog")) << since();
    type(QString::fromStdString(*secondCode));
    EXPECT_TRUE(hear("The code matches")) << since();
    ASSERT_TRUE(tabTo("^Allow push button")) << since();
    key("space");
    const PhoneProcess::Ended pairedAgain = allowed.wait(20s, pump());
    ASSERT_EQ(pairedAgain.status, 0) << pairedAgain.err;
    // As the app's news, or within the sheet's own text when Orca, behind, comes back to the sheet
    // only once it shows them.
    EXPECT_TRUE(hear("Paired with vantorel-phone(\\. | Scans from this iPhone)")) << since();
}

// The tray panel opened from the keyboard through the desktop's tray host: Orca says the panel
// once, then the control that has the focus, and nothing pulls it back to the window after; Tab
// goes on to the next control.
TEST_F(OrcaWalkTest, TheTrayPanelOpenedByTheTrayHostIsSaidOnceThenItsFirstControl) {
    transcriptName = "orca-tray-panel";
    testing::StatusNotifierWatcher tray;
    ASSERT_TRUE(tray.start());
    ASSERT_NO_FATAL_FAILURE(start(true));
    ASSERT_TRUE(settleUntil([&] { return !tray.items().isEmpty(); }, 10s)) << "the app's icon did not come to the tray";

    const std::size_t opened = orca->mark();
    ASSERT_TRUE(activateIcon(tray.items().back()));
    const bool controlSaid = hear("^Pause typing", 10s).has_value();
    // What the opening made Orca say comes before the words of the next control.
    const std::string next = firstSaidAfter("Tab");
    std::string heard;
    int panelNamed = 0;
    bool namedAfterControl = false;
    bool control = false;
    for (const std::string& line : orca->said(opened)) {
        heard += "\n  '" + line + "'";
        control = control || line.starts_with("Pause typing");
        if (line.starts_with("Vantorel frame")) {
            ++panelNamed;
            namedAfterControl = namedAfterControl || control;
        }
    }
    EXPECT_TRUE(controlSaid) << "the panel's first control was not said:" << heard;
    EXPECT_TRUE(next.starts_with("⏎ Enter")) << "Tab in the panel: '" << next << "'" << heard;
    EXPECT_EQ(panelNamed, 1) << heard;
    EXPECT_FALSE(namedAfterControl) << "the panel was said again after its first control:" << heard;
}

} // namespace
} // namespace vantorel
