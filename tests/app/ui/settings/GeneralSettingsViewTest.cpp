/*
 * Checks that GeneralSettingsView and the controller follow each other: using a control must
 * change the stored settings or call the matching service, and a change made elsewhere must show
 * in the control. Each view is built on the controller and a SettingsServices, and the fixture's
 * services note their calls as strings in `actions`. The login toggle is tested apart from the
 * other controls because it shows the controller's login item state and not a field of
 * AppSettings.
 */
#include "app/ui/settings/GeneralSettingsView.h"
#include "app/ui/kit/SettingsNote.h"
#include "app/ui/kit/Switch.h"

#include "SettingsFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <stdexcept>

namespace vantorel::testing {
namespace {

class GeneralSettingsViewTest : public SettingsFixture {};

// setCurrentIndex() does not emit activated(), which Qt sends only for a choice made by the user,
// so it is emitted by hand. That also makes picking the current entry count as a choice, as the
// "same sound" case needs. A missing title is recorded as a failure and leaves only this helper,
// before the index of -1 is used.
void pick(QComboBox& picker, const QString& title) {
    const int index = picker.findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    picker.setCurrentIndex(index);
    emit picker.activated(index);
}

TEST_F(GeneralSettingsViewTest, EachControlWritesOnlyItsField) {
    struct Case {
        const char* name;
        std::function<void(GeneralSettingsView&)> act;
        // Makes the one change the control should cause. The whole AppSettings is compared
        // afterwards, so a control that also writes a second field is caught.
        std::function<void(AppSettings&)> expected;
        std::vector<std::string> actions;
    };
    const std::vector<Case> cases{
        {"dock",
         [](GeneralSettingsView& v) { v.dockToggle()->click(); },
         [](AppSettings& s) { s.showDockIcon = false; },
         {}},
        {"keep awake",
         [](GeneralSettingsView& v) { v.keepAwakeToggle()->click(); },
         [](AppSettings& s) { s.keepAwakeWhileConnected = true; },
         {}},
        {"hud",
         [](GeneralSettingsView& v) { pick(*v.hudPicker(), "Only for problems"); },
         [](AppSettings& s) { s.hudMode = HUDMode::problemsOnly; },
         {}},
        {"sound",
         [](GeneralSettingsView& v) { pick(*v.soundPicker(), "Alert Sounds"); },
         [](AppSettings& s) { s.soundStyle = SoundStyle::macAlert; },
         {"play macAlert"}},
        // Choosing the style already stored still stores and plays it.
        {"same sound",
         [](GeneralSettingsView& v) { pick(*v.soundPicker(), "Classic Scanner"); },
         [](AppSettings&) {},
         {"play classicScanner"}},
        {"sound off",
         [](GeneralSettingsView& v) { pick(*v.soundPicker(), "Off"); },
         [](AppSettings& s) { s.soundStyle = SoundStyle::off; },
         {"play off"}},
    };
    for (const Case& c : cases) {
        // The controller and the recorded actions outlive a case, so both start again from a known
        // state.
        controller().setSettings(AppSettings{});
        actions.clear();
        GeneralSettingsView view(controller(), services());
        const AppSettings expected = settingsWith(c.expected);
        c.act(view);
        EXPECT_EQ(controller().settings(), expected) << c.name;
        EXPECT_EQ(actions, c.actions) << c.name;
    }
}

TEST_F(GeneralSettingsViewTest, ControlsFollowTheSettingsWrittenElsewhere) {
    // Built before the settings change, so the new values can only arrive by the view following
    // the controller, not by its constructor reading them.
    GeneralSettingsView view(controller(), services());
    AppSettings settings = controller().settings();
    settings.showDockIcon = false;
    settings.soundStyle = SoundStyle::off;
    settings.hudMode = HUDMode::never;
    settings.keepAwakeWhileConnected = true;
    controller().setSettings(settings);
    EXPECT_FALSE(view.dockToggle()->isChecked());
    EXPECT_EQ(view.soundPicker()->currentText(), QStringLiteral("Off"));
    EXPECT_EQ(view.hudPicker()->currentText(), QStringLiteral("Never"));
    EXPECT_TRUE(view.keepAwakeToggle()->isChecked());
}

// Linux never asks the user to approve an autostart entry: whatever state the controller
// holds, the switch alone shows it, with no "allow it to finish" line or button.
TEST_F(GeneralSettingsViewTest, LoginToggleShowsTheSystemState) {
    struct Case {
        LoginItem::State state;
        bool checked;
    };
    const std::vector<Case> cases{{LoginItem::State::enabled, true},
                                  {LoginItem::State::requiresApproval, true},
                                  {LoginItem::State::disabled, false},
                                  {LoginItem::State::unavailable, false}};
    GeneralSettingsView view(controller(), services());
    for (const Case& c : cases) {
        controller().setLoginItemState(c.state);
        EXPECT_EQ(view.loginToggle()->isChecked(), c.checked) << static_cast<int>(c.state);
        for (const QWidget* widget : view.findChildren<QWidget*>()) {
            // Read as a property so that labels, buttons and other widgets are searched alike; a
            // widget without a text gives an empty string and passes.
            const QString text = widget->property("text").toString();
            EXPECT_FALSE(text.contains(QStringLiteral("Autostart"))) << text.toStdString();
        }
    }
    // A state set from the controller's side moves the toggle without being taken for a click, so
    // no login change is requested.
    EXPECT_TRUE(actions.empty());
}

// Refuses by throwing from registerApp() while status() goes on reporting that nothing is
// registered, which is the state the toggle has to come back to.
class RefusingLoginService final : public LoginService {
  public:
    Status status() override { return Status::notRegistered; }
    void registerApp() override { throw std::runtime_error("refused"); }
    void unregisterApp() override {}
};

TEST_F(GeneralSettingsViewTest, ARefusedLoginChangeLeavesTheToggleOff) {
    // The live services take the place of the recording ones, so the click runs the real path down
    // to the LoginService and meets its exception.
    SettingsServices live =
        SettingsServices::live(controller(), std::make_shared<RefusingLoginService>(), nullptr);
    GeneralSettingsView view(controller(), live);
    const AppSettings before = controller().settings();
    view.loginToggle()->click();
    // The click asked for on, so finding the toggle off shows that the refusal was caught and the
    // control brought back in line. The stored settings must not change either.
    EXPECT_FALSE(view.loginToggle()->isChecked());
    EXPECT_EQ(controller().loginItemState(), LoginItem::State::disabled);
    EXPECT_EQ(controller().settings(), before);
}

TEST_F(GeneralSettingsViewTest, AnAcceptedLoginChangeIsShownAsTheSystemReportsIt) {
    GeneralSettingsView view(controller(), services());
    view.loginToggle()->click();
    EXPECT_EQ(actions, std::vector<std::string>{"login on"});
    EXPECT_TRUE(view.loginToggle()->isChecked());
    EXPECT_EQ(controller().loginItemState(), LoginItem::State::enabled);
}

TEST_F(GeneralSettingsViewTest, AnUnsafeLaunchLocationLocksOnlyTheLoginToggleAndSaysWhy) {
    {
        GeneralSettingsView view(controller(), services());
        EXPECT_TRUE(view.loginToggle()->toolTip().isEmpty());
    }
    // Set before the services and the second view are made, and after the first view is gone, so
    // each view sees only one kind of location.
    normalLocation = false;
    GeneralSettingsView view(controller(), services());
    EXPECT_FALSE(view.loginToggle()->isEnabled());
    EXPECT_TRUE(view.loginToggle()->toolTip().contains("removable media"))
        << view.loginToggle()->toolTip().toStdString();
    EXPECT_TRUE(view.dockToggle()->isEnabled());
    EXPECT_TRUE(view.soundPicker()->isEnabled());
}

TEST_F(GeneralSettingsViewTest, ShortcutRowAndItsNote) {
    GeneralSettingsView view(controller(), services());
    EXPECT_EQ(view.shortcutValue()->text(), QStringLiteral("Ctrl+Alt+Super+P"));
    // isHidden() and not isVisible(): the view itself is never shown here, and a child of a window
    // that is not shown counts as not visible whatever its own state.
    EXPECT_TRUE(view.shortcutNote()->isHidden());
    controller().setHotKeyAvailable(false);
    EXPECT_FALSE(view.shortcutNote()->isHidden());
    // The row goes on naming the shortcut when it cannot be used; only the note beside it appears.
    EXPECT_EQ(view.shortcutValue()->text(), QStringLiteral("Ctrl+Alt+Super+P"));
    EXPECT_EQ(view.shortcutNote()->text(),
              "Another app is using Ctrl+Alt+Super+P, so the shortcut is unavailable.");

    // On Wayland nothing is taken from another app: the desktop lends no shortcut.
    controller().setTypingAccess({TypingAccess::Route::portal, TypingAccess::State::granted, true});
    // The shortcut is still unavailable from the step above. Only the typing access has changed,
    // so the note has to choose its words again when that changes and not just when the shortcut
    // does.
    EXPECT_EQ(view.shortcutNote()->text(), "The shortcut Ctrl+Alt+Super+P is not available on this desktop.");
}

TEST_F(GeneralSettingsViewTest, ShowingTheTabReadsTheLoginItemAgain) {
    GeneralSettingsView view(controller(), services());
    view.show();
    view.hide();
    view.show();
    // One refresh for each show(), and none for building or hiding the view. The extra parentheses
    // keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(actions, (std::vector<std::string>{"login refresh", "login refresh"}));
}

} // namespace
} // namespace vantorel::testing
