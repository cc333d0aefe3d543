/*
 * Exercises the Safety page through its controls and checks what reaches the controller's
 * settings, and the other way round. Controls write to the controller, and the page follows the
 * controller, so a test can start from either end. The tests set the settings first and then build
 * the view, so that it starts from known values. The page holds one app list editor at a time and
 * replaces it when the policy changes, so a pointer to the editor must be fetched again after a
 * switch.
 */
#include "app/ui/settings/SafetySettingsView.h"
#include "app/ui/kit/SettingsNote.h"
#include "app/ui/kit/TintedIconLabel.h"
#include "app/ui/settings/SettingsWindow.h"
#include "app/ui/settings/safety/AppListEditor.h"
#include "app/ui/settings/safety/Stepper.h"

#include "../SettingsFixture.h"
#include "DesktopFolders.h"
#include "app/ui/Screenshots.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>

namespace vantorel::testing {
namespace {

// The private folders keep the apps installed on the machine out of the list; unless a test writes
// an entry, the listed apps show as missing.
class SafetySettingsViewTest : public SettingsFixture {
  protected:
    DesktopFolders folders;
};

// Chooses an entry by its title, as a user would. A failed assertion leaves only this helper, so
// the calling test goes on and fails at its own checks.
void pick(QComboBox& picker, const QString& title) {
    const int index = picker.findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    picker.setCurrentIndex(index);
    // setCurrentIndex from code does not emit activated, which Qt keeps for a choice made by the
    // user, so it is emitted by hand.
    emit picker.activated(index);
}

TEST_F(SafetySettingsViewTest, DefaultSettings) {
    SafetySettingsView view(controller());
    EXPECT_EQ(view.noticePicker()->currentText(), QStringLiteral("Countdown for batches"));
    QStringList options;
    for (int index = 0; index < view.noticePicker()->count(); ++index) {
        options << view.noticePicker()->itemText(index);
    }
    EXPECT_EQ(options, (QStringList{"Off", "Countdown for batches", "Countdown for every scan"}));
    EXPECT_TRUE(view.blockListOption()->isChecked());
    EXPECT_EQ(view.blockListOption()->text(), QStringLiteral("Any app except blocked apps"));
    EXPECT_FALSE(view.allowListOption()->isChecked());
    ASSERT_TRUE(view.appListEditor());
    // None of the default apps has an entry here, yet each one gets a row, because missing apps
    // stay listed.
    EXPECT_EQ(view.appListEditor()->rows().size(), defaultBlockedApps().size());
    EXPECT_TRUE(view.appListEditor()->restoreButton()->isHidden());
    EXPECT_FALSE(view.terminalsNote()->isHidden());
    EXPECT_EQ(view.scansPerSecondText()->text(), QStringLiteral("5"));
    EXPECT_EQ(view.codeLengthText()->text(), QStringLiteral("512 characters"));
    EXPECT_EQ(view.pairingStatement()->symbol(), QStringLiteral("lock.fill"));
    EXPECT_EQ(view.passwordStatement()->symbol(), QStringLiteral("key.fill"));
}

TEST_F(SafetySettingsViewTest, EachControlWritesOnlyItsField) {
    struct Case {
        const char* name;
        std::function<void(SafetySettingsView&)> act;
        std::function<void(AppSettings&)> expected;
    };
    // Each case pairs an action with the one field it may change. The code length moves in steps
    // of 16, so one step down from 512 gives 496.
    const std::vector<Case> cases{
        {"notice", [](SafetySettingsView& v) { pick(*v.noticePicker(), "Countdown for every scan"); },
         [](AppSettings& s) { s.notice = NoticeMode::everyScan; }},
        {"notice off", [](SafetySettingsView& v) { pick(*v.noticePicker(), "Off"); },
         [](AppSettings& s) { s.notice = NoticeMode::off; }},
        {"allow list", [](SafetySettingsView& v) { v.allowListOption()->click(); },
         [](AppSettings& s) { s.allowlistMode = true; }},
        {"scans up", [](SafetySettingsView& v) { v.scansPerSecondStepper()->upButton()->click(); },
         [](AppSettings& s) { s.maxScansPerSecond = 6; }},
        {"code length down", [](SafetySettingsView& v) { v.codeLengthStepper()->downButton()->click(); },
         [](AppSettings& s) { s.maxCodeLength = 496; }},
    };
    for (const Case& c : cases) {
        // Back to the defaults before each case, or the write of the case before would still be in
        // the settings.
        controller().setSettings(AppSettings{});
        SafetySettingsView view(controller());
        const AppSettings expected = settingsWith(c.expected);
        // Set up after the reset and after the view is built, so the single write expected below
        // is the control's own.
        QSignalSpy writes(&controller(), &ReceiverController::settingsChanged);
        c.act(view);
        // Compares the settings as a whole, so a control that also changed another field would
        // fail.
        EXPECT_EQ(controller().settings(), expected) << c.name;
        EXPECT_EQ(writes.count(), 1) << c.name;
    }
}

TEST_F(SafetySettingsViewTest, SteppersStopAtTheEndsOfTheirRange) {
    struct Case {
        const char* name;
        // Says which setting the case is about; the loop also uses it to pick the matching stepper
        // and label.
        std::int64_t AppSettings::*field;
        std::int64_t start;
        bool up;
        std::int64_t expected;
        QString text;
    };
    // A step that would pass the end stops on it: 4090 plus 16 is 4106, held to 4096, and 20 minus
    // 16 is 4, held to 16. The scans move by 1, so 19 reaches 20 exactly.
    const std::vector<Case> cases{
        {"scans at top", &AppSettings::maxScansPerSecond, 20, true, 20, "20"},
        {"scans at bottom", &AppSettings::maxScansPerSecond, 1, false, 1, "1"},
        {"scans below top", &AppSettings::maxScansPerSecond, 19, true, 20, "20"},
        {"length at top", &AppSettings::maxCodeLength, 4096, true, 4096, "4096 characters"},
        {"length at bottom", &AppSettings::maxCodeLength, 16, false, 16, "16 characters"},
        {"length near top", &AppSettings::maxCodeLength, 4090, true, 4096, "4096 characters"},
        {"length near bottom", &AppSettings::maxCodeLength, 20, false, 16, "16 characters"},
    };
    for (const Case& c : cases) {
        AppSettings start;
        start.*c.field = c.start;
        controller().setSettings(start);
        SafetySettingsView view(controller());
        Stepper* stepper = c.field == &AppSettings::maxScansPerSecond ? view.scansPerSecondStepper()
                                                                      : view.codeLengthStepper();
        QLabel* text =
            c.field == &AppSettings::maxScansPerSecond ? view.scansPerSecondText() : view.codeLengthText();
        // The methods are called directly because a click on a disabled button does nothing, and
        // the cases that start at an end would then not test the limit.
        c.up ? stepper->stepUp() : stepper->stepDown();
        EXPECT_EQ(controller().settings().*c.field, c.expected) << c.name;
        EXPECT_EQ(text->text(), c.text) << c.name;
        QToolButton* button = c.up ? stepper->upButton() : stepper->downButton();
        // All the cases finish at an end of the range, so the button for that direction has to be
        // off.
        EXPECT_FALSE(button->isEnabled()) << c.name;
    }
}

// A reader speaks a stepper as a spin box with the number the row shows, and can set it: the
// value asked for is kept in range and written like a click.
TEST_F(SafetySettingsViewTest, AReaderReadsAndSetsASteppersNumber) {
    AppSettings start;
    start.maxScansPerSecond = 5;
    controller().setSettings(start);
    SafetySettingsView view(controller());
    // Asked of the stepper itself: the number is drawn by a separate label, so the stepper must
    // carry its own name and value for a reader.
    QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(view.scansPerSecondStepper());
    EXPECT_EQ(reading->role(), QAccessible::SpinBox);
    EXPECT_EQ(reading->text(QAccessible::Name), "Max scans per second");
    EXPECT_EQ(reading->text(QAccessible::Value), "5");
    QAccessibleValueInterface* value = reading->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->minimumValue().toLongLong(), 1);
    EXPECT_EQ(value->maximumValue().toLongLong(), 20);

    // Above the maximum of 20, so 20 is stored. The setting, the reader's value and the label are
    // all checked, as they must agree after the write.
    value->setCurrentValue(99);
    EXPECT_EQ(controller().settings().maxScansPerSecond, 20);
    EXPECT_EQ(value->currentValue().toLongLong(), 20);
    EXPECT_EQ(view.scansPerSecondText()->text(), "20");
}

TEST_F(SafetySettingsViewTest, ThePolicySwapsTheEditorAndTheNote) {
    SafetySettingsView view(controller());
    // A QPointer turns null when its object is destroyed, which is how the test can tell below
    // that the old editor is gone.
    QPointer<AppListEditor> blocked = view.appListEditor();
    // Gives the old editor a selection, so that one carried over into a later editor would show.
    blocked->table()->item(0)->setSelected(true);
    ASSERT_FALSE(blocked->selection().empty());

    view.allowListOption()->click();
    AppListEditor* allowed = view.appListEditor();
    // No events are processed in between, so the old editor has to be gone by the time the click
    // returns.
    EXPECT_TRUE(blocked.isNull()) << "a separate editor, not the same one refilled";
    EXPECT_TRUE(view.terminalsNote()->isHidden());
    ASSERT_EQ(allowed->table()->count(), 1);
    EXPECT_EQ(allowed->table()->item(0)->text(), QStringLiteral("Add the apps Vantorel may type into."));
    EXPECT_TRUE(allowed->restoreButton()->isHidden());

    // Switched from elsewhere, with an empty block list: a fresh editor, nothing selected.
    AppSettings settings = controller().settings();
    settings.allowlistMode = false;
    settings.blockedApps.clear();
    // Policy and list change in one write from outside the page, so the option, the editor and the
    // note all have to follow the controller.
    controller().setSettings(settings);
    EXPECT_TRUE(view.blockListOption()->isChecked());
    ASSERT_TRUE(view.appListEditor());
    EXPECT_TRUE(view.appListEditor()->selection().empty());
    EXPECT_EQ(view.appListEditor()->table()->item(0)->text(), QStringLiteral("No apps are blocked."));
    // An empty block list differs from the defaults, so restoring is offered, unlike for the
    // allowed list above.
    EXPECT_FALSE(view.appListEditor()->restoreButton()->isHidden());
    EXPECT_FALSE(view.terminalsNote()->isHidden());
}

TEST_F(SafetySettingsViewTest, TheWindowShowsItAsItsThirdTab) {
    SettingsWindow window(controller(), services());
    // The cast gives null for any other type, so this checks both that the page is there and that
    // it is the real Safety page.
    EXPECT_TRUE(qobject_cast<SafetySettingsView*>(window.page(SettingsTab::safety)));
}

// Writes settings-safety.png into the build folder for a person to look at.
TEST_F(SafetySettingsViewTest, Screenshot) {
    VANTOREL_REQUIRE_SERVICE("x11");
    folders.app("org.gnome.Terminal.desktop", "Terminal", "Icon=utilities-terminal\n");
    folders.app("org.gnome.Nautilus.desktop", "Files", "Icon=system-file-manager\n");
    // Found by its window class, since the file name gives the id debian-xterm and not xterm.
    folders.app("debian-xterm.desktop", "XTerm", "StartupWMClass=xterm\n");
    folders.app("rxvt-unicode.desktop", "rxvt-unicode", "StartupWMClass=URxvt\n");

    // Built after the entries are written, so the app rows can find their names and icons.
    SettingsWindow window(controller(), services());
    window.show();
    controller().setSettingsTab(SettingsTab::safety);
    // Lets the switched page lay itself out and the window resize before it is grabbed.
    QApplication::processEvents();
    const QString path = testing::screenshotPath("settings-safety.png");
    EXPECT_TRUE(window.grab().toImage().save(path));
}

} // namespace
} // namespace vantorel::testing
