/*
 * Checks the wording of the app's alerts and what happens after the user answers them, without
 * opening a window. Static functions of Alerts build plain Alert values, and the catalogue test
 * compares these with literal texts. The show methods hand such a value to an AlertPresenter and
 * turn the button index it returns into a result or a callback. Here the presenter is a scripted
 * one that records what it gets and answers from a queue. The tests of the show methods can
 * therefore mostly compare against the static functions instead of repeating the texts.
 */
#include "app/services/Alerts.h"
#include "app/services/LoginItem.h"
#include "protocol/pairing/KeychainError.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

namespace vantorel {
namespace {

// Stands in for the user. Questions arrive through present() and notices through notify(), and
// they are recorded apart, so a test can tell an alert that waits for an answer from one that
// doesn't.
class ScriptedPresenter : public AlertPresenter {
  public:
    std::size_t present(const Alert& alert) override {
        shown.push_back(alert);
        // With nothing scripted the answer is the first button, so a test needs to fill the queue
        // only when the choice matters. The check also keeps front() from being called on an empty
        // deque.
        if (answers.empty()) {
            return 0;
        }
        // Copied before pop_front(), which destroys the element.
        const std::size_t answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // Both lists grow together, so the same index in `notified` and `actions` belongs to one
    // notice. A notice without an action still adds an empty entry.
    void notify(const Alert& alert, std::optional<NoticeAction> action) override {
        notified.push_back(alert);
        actions.push_back(std::move(action));
    }

    // Used up from the front, one for each present() call, so the order must follow the order of
    // the calls in the test.
    std::deque<std::size_t> answers;
    std::vector<Alert> shown;
    std::vector<Alert> notified;
    std::vector<std::optional<NoticeAction>> actions;
};

// The expected side is spelled out as literals instead of being taken from Alerts, so a change of
// wording has to be made here as well.
struct CatalogueCase {
    const char* name;
    Alert alert;
    AlertStyle style;
    const char* message;
    const char* informative;
    QStringList buttons;
    // An index into `buttons`. With a lone "OK" it is 0, so that button is also the cancel button;
    // for the failed login item it is 1, "Cancel". Empty means no button counts as cancel, as
    // where the second choice is to quit.
    std::optional<std::size_t> cancel;
    bool activates;
};

TEST(AlertCatalogue, EveryAlertWordForWord) {
    using Translocation::MoveError;
    // For a settings reset two inputs choose the text: whether there is a path the old file was
    // kept under, and whether a symbolic link was found. That makes four cases. Leaving out the
    // last field gives the wording for an unreadable file. The reason, such as "cut short",
    // appears in none of the expected texts.
    const std::vector<CatalogueCase> cases = {
        {"keychain launch failure",
         Alerts::launchFailure(LaunchFailureKind::keychain),
         AlertStyle::critical,
         "Vantorel can't read its keyring item",
         "Vantorel keeps its pairing key in your login keyring. Make sure the keyring is unlocked, then try "
         "again.",
         {"Try Again", "Quit Vantorel"},
         std::nullopt,
         true},
        {"scan history launch failure",
         Alerts::launchFailure(LaunchFailureKind::scanHistory),
         AlertStyle::critical,
         "Vantorel can't open its scan history",
         "Vantorel needs its data folder to make sure no scan is typed twice. Check that your disk has free "
         "space, then try again.",
         {"Try Again", "Quit Vantorel"},
         std::nullopt,
         true},
        {"save failed",
         Alerts::saveFailed(),
         AlertStyle::warning,
         "Couldn't save the change",
         "Vantorel couldn't update its keyring item. Make sure the keyring is unlocked, then try again.",
         {"OK"},
         0,
         false},
        {"login item outside applications",
         Alerts::loginItemNotInApplications(),
         AlertStyle::warning,
         "Copy Vantorel to your home folder first",
         "Vantorel runs from removable media or a temporary folder, so it can't open at login from there. "
         "Copy it to a folder such as ~/.local/bin, then start it from there.",
         {"OK"},
         0,
         false},
        {"login item failed",
         Alerts::loginItemFailed(),
         AlertStyle::warning,
         "Couldn't change the login item",
         "Allow Vantorel in Autostart settings, then try again.",
         {"Open Autostart Folder", "Cancel"},
         1,
         false},
        {"move offer",
         Alerts::moveOffer(),
         AlertStyle::standard,
         "Move Vantorel to Applications",
         "Vantorel is running from a download or a disk image. Move it to the Applications folder so it can "
         "open "
         "at login and keep its permissions.",
         {"Move to Applications", "Quit Vantorel"},
         std::nullopt,
         true},
        {"other app in the way",
         Alerts::moveError(MoveError::otherAppInTheWay),
         AlertStyle::warning,
         "Another app named Vantorel is in Applications",
         "Vantorel didn't replace it. Rename or remove that app, or move Vantorel into another folder, "
         "then open it from there.",
         {"OK"},
         0,
         false},
        {"copy failed",
         Alerts::moveError(MoveError::copyFailed),
         AlertStyle::warning,
         "Vantorel couldn't be moved",
         "Move Vantorel into a folder in your home folder, then open it from there.",
         {"OK"},
         0,
         false},
        {"already running",
         Alerts::moveError(MoveError::running),
         AlertStyle::warning,
         "Vantorel is already open from Applications",
         "Quit the other copy of Vantorel, then try again.",
         {"OK"},
         0,
         false},
        {"close notice",
         Alerts::closeNotice(),
         AlertStyle::standard,
         "Vantorel keeps running in the system tray",
         "Scans from your iPhone are still typed. Click the Vantorel icon in the system tray to open this "
         "window "
         "again.",
         {"OK", "Quit Vantorel"},
         std::nullopt,
         false},
        {"close notice without a tray",
         Alerts::closeNotice(false),
         AlertStyle::standard,
         "Vantorel keeps running",
         "Scans from your iPhone are still typed. This window is minimized: open it from the taskbar, or "
         "start Vantorel again from your applications.",
         {"OK", "Quit Vantorel"},
         std::nullopt,
         false},
        {"settings file kept aside",
         Alerts::settingsReset(
             {"/home/ana/.config/settings.json", "cut short", "/home/ana/settings.json.corrupt-1"}),
         AlertStyle::warning,
         "Your settings were reset",
         "Vantorel couldn't read its settings file, so it started with the default settings. The old file "
         "was "
         "kept as /home/ana/settings.json.corrupt-1.",
         {"OK"},
         0,
         true},
        {"settings file left in place",
         Alerts::settingsReset({"/home/ana/settings.json", "cut short", std::nullopt}),
         AlertStyle::warning,
         "Vantorel is using the default settings",
         "Vantorel couldn't read its settings file /home/ana/settings.json and couldn't move it aside. It "
         "leaves the file as it is and saves no changes until the file is repaired or removed.",
         {"OK"},
         0,
         true},
        // A link was never read at all: "couldn't read" sent the user looking for damage.
        {"link kept aside",
         Alerts::settingsReset({"/home/ana/settings.json", "a symbolic link stands in its place",
                                "/home/ana/settings.json.corrupt-1",
                                UnreadableSettings::Found::symbolicLink}),
         AlertStyle::warning,
         "Your settings were reset",
         "Vantorel found a symbolic link in place of its settings file. It keeps its settings private in a "
         "file of its own, so it set the link aside as /home/ana/settings.json.corrupt-1 and started with "
         "the default settings.",
         {"OK"},
         0,
         true},
        {"link left in place",
         Alerts::settingsReset({"/home/ana/settings.json", "a symbolic link stands in its place",
                                std::nullopt, UnreadableSettings::Found::symbolicLink}),
         AlertStyle::warning,
         "Vantorel is using the default settings",
         "Vantorel found a symbolic link in place of its settings file /home/ana/settings.json and couldn't "
         "set it aside. It leaves the link as it is and saves no changes until the link is removed.",
         {"OK"},
         0,
         true},
    };
    for (const CatalogueCase& c : cases) {
        // Names the alert in a failure message, since the checks below are the same lines for
        // every case.
        SCOPED_TRACE(c.name);
        // Compared field by field, not as a whole Alert, so a failure shows which part differs.
        EXPECT_EQ(c.alert.style, c.style);
        EXPECT_EQ(c.alert.message, QString(c.message));
        EXPECT_EQ(c.alert.informativeText, QString(c.informative));
        EXPECT_EQ(c.alert.buttons, c.buttons);
        EXPECT_EQ(c.alert.cancelButton, c.cancel);
        EXPECT_EQ(c.alert.activatesApp, c.activates);
    }
}

// Wires an Alerts object to the scripted presenter and to two counters, one for each callback.
// GoogleTest builds a new fixture for each test, so the records and counters start out empty.
class AlertsTest : public ::testing::Test {
  protected:
    // Declared before `alerts`, as are the counters, because `alerts` is given the presenter when
    // it is built and members are initialised in declaration order.
    ScriptedPresenter presenter;
    int settingsOpened = 0;
    int logSettingsOpened = 0;
    // The two callbacks are told apart only by position: the first opens the login item settings,
    // the second the log settings. Swapping them would still compile, but the counts in the tests
    // below would be wrong.
    Alerts alerts{presenter, [this] { ++settingsOpened; }, [this] { ++logSettingsOpened; }};
};

// A failure in the background never takes the keyboard: scans typed meanwhile would land in
// our own window. Only the CSV log's folder is mended in a window of the app.
TEST_F(AlertsTest, BackgroundFailuresAreNoticesWithAnActionOnlyWhereTheAppHelps) {
    // An empty `action` means the notice must come without one.
    const struct {
        BackgroundFailure problem;
        QString action;
    } cases[] = {
        {BackgroundFailure::scanLog, {}},     {BackgroundFailure::csvLog, "Open Log Settings"},
        {BackgroundFailure::settings, {}},    {BackgroundFailure::scanLedger, {}},
        {BackgroundFailure::advertising, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.problem));
        // Cleared in each round so that index 0 is the notice of this case. The counter for the
        // log settings isn't reset, because it is checked as a total after the loop.
        presenter.notified.clear();
        presenter.actions.clear();
        alerts.showBackgroundFailure(c.problem, "/home/ana/folder");
        // Has to stop the test on failure, as the next lines index both lists.
        ASSERT_EQ(presenter.notified.size(), 1u);
        EXPECT_EQ(presenter.notified[0], Alerts::backgroundFailure(c.problem, "/home/ana/folder"));
        // Presence is checked both ways: a missing action fails, and so does an unexpected one.
        ASSERT_EQ(presenter.actions[0].has_value(), !c.action.isEmpty());
        if (presenter.actions[0]) {
            EXPECT_EQ(presenter.actions[0]->label, c.action);
            // Running the action shows that it is connected to the callback, which the label alone
            // wouldn't prove.
            presenter.actions[0]->run();
        }
    }
    // None of the failures may go through present(), which would wait for an answer.
    EXPECT_TRUE(presenter.shown.empty());
    // Of the five cases only the CSV log has an action, so one run in total is expected.
    EXPECT_EQ(logSettingsOpened, 1);
}

// Covers two things: the return value, which is true for "Try Again" and false for "Quit", and the
// text, which depends on the type and code of the error passed in.
TEST_F(AlertsTest, LaunchFailureSaysTheKeyringsCauseAndAnswersTryAgain) {
    // One answer for each of the three calls below: try again twice, then quit.
    presenter.answers = {0, 0, 1};
    EXPECT_TRUE(alerts.showLaunchFailureAlert(LaunchFailureKind::keychain,
                                              KeychainError(KeychainError::errSecNotAvailable)));
    EXPECT_TRUE(alerts.showLaunchFailureAlert(LaunchFailureKind::keychain,
                                              KeychainError(KeychainError::errSecNoDefaultKeychain)));
    // Not a KeychainError, so the general keyring advice is expected in place of a specific cause.
    EXPECT_FALSE(alerts.showLaunchFailureAlert(LaunchFailureKind::keychain, std::runtime_error("disk")));
    ASSERT_EQ(presenter.shown.size(), 3u);
    EXPECT_EQ(presenter.shown[0].informativeText,
              "Vantorel keeps its pairing key in your login keyring. No Secret Service is available. Start "
              "the desktop's keyring (such as GNOME Keyring or KWallet) and try again.");
    // The opening sentence is already checked in full by the first alert, so only the ending that
    // varies is compared here.
    EXPECT_TRUE(
        presenter.shown[1].informativeText.endsWith("The keyring has no default collection. Create one "
                                                    "(for example in Passwords and Keys) and try again."));
    // Any other error: the likely cause, never a number.
    EXPECT_TRUE(
        presenter.shown[2].informativeText.endsWith("Make sure the keyring is unlocked, then try again."));
}

// The type of the error picks the alert: a LoginItemError means the app runs from an unsuitable
// place, and other errors give the general failure.
TEST_F(AlertsTest, LoginItemAlertOpensTheSettingsOnlyWhenAsked) {
    // Nothing is scripted, so the answer is 0. That index opens the folder in the other alert, but
    // here it is a plain "OK" and must open nothing.
    alerts.showLoginItemAlert(LoginItemError());
    EXPECT_EQ(presenter.shown.back(), Alerts::loginItemNotInApplications());
    EXPECT_EQ(settingsOpened, 0);

    // Index 1 is "Cancel" in this alert.
    presenter.answers = {1};
    alerts.showLoginItemAlert(std::runtime_error("denied"));
    EXPECT_EQ(presenter.shown.back(), Alerts::loginItemFailed());
    EXPECT_EQ(settingsOpened, 0);

    presenter.answers = {0};
    alerts.showLoginItemAlert(std::runtime_error("denied"));
    // Both earlier calls left the counter at zero, so this one comes from the "Open Autostart
    // Folder" button alone.
    EXPECT_EQ(settingsOpened, 1);
}

// The result is true when the user wants to quit. The second button has that meaning with and
// without a tray, so both variants of the notice must keep the same button order.
TEST_F(AlertsTest, CloseNoticeQuitsOnlyOnTheSecondButton) {
    presenter.answers = {0, 1, 1};
    EXPECT_FALSE(alerts.showCloseNotice());
    EXPECT_TRUE(alerts.showCloseNotice());
    EXPECT_TRUE(alerts.showCloseNotice(false));
    // Checks that the flag reaches the text, so that a desktop without a tray isn't told to click
    // an icon there.
    EXPECT_EQ(presenter.shown.back(), Alerts::closeNotice(false));
}

// Both values of the flag give true without asking anything, although the catalogue still has a
// text for the offer. The empty list matters because an unscripted presenter would answer 0, and a
// question put to the user could then go unnoticed behind the result.
TEST_F(AlertsTest, MoveOfferNeverStopsTheLaunchOnLinux) {
    EXPECT_TRUE(alerts.offerMoveToApplications(false));
    EXPECT_TRUE(alerts.offerMoveToApplications(true));
    EXPECT_TRUE(presenter.shown.empty());
}

} // namespace
} // namespace vantorel
