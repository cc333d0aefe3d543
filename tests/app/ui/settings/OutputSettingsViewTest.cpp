/*
 * Tests the output tab in both directions: a control writes its one field into the controller's
 * settings, and settings changed elsewhere move the controls. Tests reach the controls through the
 * view's accessors and act on them by click, key press or the pick helper. The group separator
 * gets a test of its own, because its picker and its text field share one optional setting. The
 * last test renders the whole settings window into an image and needs a display, unlike the widget
 * checks before it, which never show their view.
 */
#include "app/ui/settings/OutputSettingsView.h"

#include "app/ui/kit/SettingsNote.h"
#include "app/ui/settings/SettingsWindow.h"
#include "app/ui/settings/template/TemplateEditor.h"

#include "SettingsFixture.h"
#include "app/ui/Screenshots.h"
#include "app/ui/kit/Switch.h"
#include "support/TestServices.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QTest>

namespace vantorel::testing {
namespace {

class OutputSettingsViewTest : public SettingsFixture {};

// Chooses an entry by its title the way a user would. An unknown title fails here instead of
// passing -1 on, which would clear the selection. The assertion only leaves this helper, so the
// calling test runs on.
void pick(QComboBox& picker, const QString& title) {
    const int index = picker.findText(title);
    ASSERT_GE(index, 0) << title.toStdString();
    picker.setCurrentIndex(index);
    // QComboBox emits activated only for a choice made by the user, not for setCurrentIndex, so
    // the signal is sent by hand.
    emit picker.activated(index);
}

TEST_F(OutputSettingsViewTest, DefaultSettingsAsShown) {
    OutputSettingsView view(controller(), services());
    const QList<QAbstractButton*> modes = view.modeButtons();
    // Asserted, not expected, because the lines below index into the list.
    ASSERT_EQ(modes.size(), 3);
    EXPECT_EQ(modes[0]->text(), "Type");
    EXPECT_EQ(modes[1]->text(), "Paste");
    EXPECT_EQ(modes[2]->text(), "Off");
    EXPECT_TRUE(modes[0]->isChecked());
    EXPECT_EQ(view.modeNote()->text(), "Vantorel types each scan as keystrokes into the app in front.");
    EXPECT_EQ(view.typingSpeedPicker()->currentText(), "Normal");
    EXPECT_EQ(view.inputMethodPicker()->currentText(), "Paste text, type keys");
    EXPECT_EQ(view.lineBreaksPicker()->currentText(), "Space");
    EXPECT_EQ(view.characterSetPicker()->currentText(), "Printable ASCII — recommended");
    EXPECT_EQ(view.groupSeparatorPicker()->currentText(), "Remove");
    EXPECT_FALSE(view.replacementShown());
    EXPECT_FALSE(view.uppercaseToggle()->isChecked());
}

TEST_F(OutputSettingsViewTest, EachControlWritesOnlyItsFieldOnce) {
    // One row per control: act operates it, and expected makes the same change directly on a copy
    // of the settings.
    struct Case {
        const char* name;
        std::function<void(OutputSettingsView&)> act;
        std::function<void(AppSettings&)> expected;
    };
    // The separator row types nothing: choosing the entry alone already stores "|" as the
    // replacement.
    const std::vector<Case> cases{
        {"mode off", [](OutputSettingsView& v) { v.modeButtons()[2]->click(); },
         [](AppSettings& s) { s.outputMode = OutputMode::off; }},
        {"mode paste", [](OutputSettingsView& v) { v.modeButtons()[1]->click(); },
         [](AppSettings& s) { s.outputMode = OutputMode::paste; }},
        {"typing speed", [](OutputSettingsView& v) { pick(*v.typingSpeedPicker(), "Careful"); },
         [](AppSettings& s) { s.typingSpeed = TypingSpeed::careful; }},
        {"input method",
         [](OutputSettingsView& v) { pick(*v.inputMethodPicker(), "Switch to a Latin layout"); },
         [](AppSettings& s) { s.inputMethodBehavior = InputMethodBehavior::switchToABC; }},
        {"line breaks", [](OutputSettingsView& v) { pick(*v.lineBreaksPicker(), "Enter key"); },
         [](AppSettings& s) { s.lineBreaks = LineBreakHandling::enter; }},
        {"characters", [](OutputSettingsView& v) { pick(*v.characterSetPicker(), "Any text"); },
         [](AppSettings& s) { s.characterSet = OutputCharacterSet::unicode; }},
        {"separator", [](OutputSettingsView& v) { pick(*v.groupSeparatorPicker(), "Replace with…"); },
         [](AppSettings& s) { s.groupSeparatorReplacement = "|"; }},
        {"uppercase", [](OutputSettingsView& v) { v.uppercaseToggle()->click(); },
         [](AppSettings& s) { s.uppercase = true; }},
    };
    for (const Case& c : cases) {
        // Back to defaults with a new view in each round, so no case builds on the one before it.
        controller().setSettings(AppSettings{});
        OutputSettingsView view(controller(), services());
        const AppSettings expected = settingsWith(c.expected);
        // Counting starts after the reset above, so that write isn't included.
        SignalCount writes(&controller(), &ReceiverController::settingsChanged);
        c.act(view);
        EXPECT_EQ(controller().settings(), expected) << c.name;
        // A control that wrote again while refreshing itself after the change would be counted
        // twice.
        EXPECT_EQ(writes.count(), 1) << c.name;
    }
}

TEST_F(OutputSettingsViewTest, ModeNoteFollowsTheMode) {
    OutputSettingsView view(controller(), services());
    view.modeButtons()[2]->click();
    EXPECT_EQ(view.modeNote()->text(),
              "Nothing is typed. Your iPhone keeps new scans waiting until you turn typing on again.");
    view.modeButtons()[1]->click();
    EXPECT_EQ(view.modeNote()->text(), "Vantorel pastes each scan, then puts your clipboard back.");
}

// Through a desktop portal each key waits for the one before it: the note says what the speeds
// still do there, and only there.
TEST_F(OutputSettingsViewTest, TypingNoteOnlyWhereKeysGoThroughThePortal) {
    OutputSettingsView view(controller(), services());
    EXPECT_TRUE(view.typingNote()->isHidden());
    // The note is hidden until the controller reports the portal route. The view exists by then,
    // so it has to react to the change.
    controller().setTypingAccess({TypingAccess::Route::portal, TypingAccess::State::granted, false});
    EXPECT_FALSE(view.typingNote()->isHidden());
    EXPECT_EQ(view.typingNote()->text(),
              "On this desktop each key waits until the one before it has arrived, so every speed types "
              "exactly. Fast adds no pause, Normal 4 ms and Careful 15 ms after each character; apps made for "
              "Wayland take 10 ms more.");
}

TEST_F(OutputSettingsViewTest, GroupSeparatorReplacement) {
    OutputSettingsView view(controller(), services());
    // The replacement field appears with this choice and already holds the "|" that was stored.
    pick(*view.groupSeparatorPicker(), "Replace with…");
    EXPECT_TRUE(view.replacementShown());
    EXPECT_EQ(view.replacementField()->text(), "|");
    EXPECT_EQ(view.replacementField()->placeholderText(), "|");

    // Cleared: an empty replacement, not none; the picker and the field stay.
    view.replacementField()->selectAll();
    QTest::keyClick(view.replacementField(), Qt::Key_Backspace);
    // The optional has two different empty states: nullopt removes the separator and belongs to
    // the entry "Remove", while an empty string is a replacement without characters. Mixing them
    // up would make the picker jump and the field vanish as soon as a user clears it to type
    // something new.
    EXPECT_EQ(controller().settings().groupSeparatorReplacement, std::optional<std::string>(""));
    EXPECT_EQ(view.groupSeparatorPicker()->currentText(), "Replace with…");
    EXPECT_TRUE(view.replacementShown());

    // The blanks on both sides have to survive, so the text is stored untrimmed.
    QTest::keyClicks(view.replacementField(), " ~ ");
    EXPECT_EQ(controller().settings().groupSeparatorReplacement, std::optional<std::string>(" ~ "));

    pick(*view.groupSeparatorPicker(), "Remove");
    EXPECT_EQ(controller().settings().groupSeparatorReplacement, std::nullopt);
    EXPECT_FALSE(view.replacementShown());
    // Choosing the entry again starts from "|". The " ~ " typed earlier was dropped together with
    // the setting.
    pick(*view.groupSeparatorPicker(), "Replace with…");
    EXPECT_EQ(controller().settings().groupSeparatorReplacement, std::optional<std::string>("|"));
    EXPECT_EQ(view.replacementField()->text(), "|");
}

TEST_F(OutputSettingsViewTest, ControlsFollowTheSettingsWrittenElsewhere) {
    OutputSettingsView view(controller(), services());
    // From the mode to the uppercase switch, each value differs from the default that
    // DefaultSettingsAsShown expects, so a control that didn't update is noticed.
    AppSettings settings = controller().settings();
    settings.outputMode = OutputMode::paste;
    settings.typingSpeed = TypingSpeed::fast;
    settings.inputMethodBehavior = InputMethodBehavior::typeAnyway;
    settings.lineBreaks = LineBreakHandling::remove;
    settings.characterSet = OutputCharacterSet::unicode;
    settings.groupSeparatorReplacement = "<GS>";
    settings.uppercase = true;
    settings.outputTemplate = OutputTemplate::barcodeTab();
    controller().setSettings(settings);
    EXPECT_TRUE(view.modeButtons()[1]->isChecked());
    EXPECT_EQ(view.typingSpeedPicker()->currentText(), "Fast");
    EXPECT_EQ(view.inputMethodPicker()->currentText(), "Type anyway");
    EXPECT_EQ(view.lineBreaksPicker()->currentText(), "Remove");
    EXPECT_EQ(view.characterSetPicker()->currentText(), "Any text");
    // The angle brackets are ordinary characters in the field and come back unchanged.
    EXPECT_EQ(view.replacementField()->text(), "<GS>");
    EXPECT_TRUE(view.uppercaseToggle()->isChecked());
    EXPECT_EQ(view.templateEditor()->model().components(), OutputTemplate::barcodeTab().components);
}

// Writes settings-output.png into the build folder for a person to look at.
TEST_F(OutputSettingsViewTest, Screenshot) {
    VANTOREL_REQUIRE_SERVICE("x11");

    AppSettings settings = controller().settings();
    settings.outputTemplate = OutputTemplate{
        {OutputComponent::barcode(), OutputComponent::key(OutputKey::tab), OutputComponent::quantity(),
         OutputComponent::text(" pcs"), OutputComponent::key(OutputKey::enter)}};
    settings.groupSeparatorReplacement = "|";
    controller().setSettings(settings);
    // Set before the window is built, so that it opens on the tab to be pictured.
    controller().setSettingsTab(SettingsTab::output);

    SettingsWindow window(controller(), services());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Handles events still waiting after the window is exposed, such as layout and painting, so
    // that the grab shows the finished tab.
    QApplication::processEvents();
    const QString path = testing::screenshotPath("settings-output.png");
    // Only saving is checked. How the tab looks is left to the person who opens the image.
    EXPECT_TRUE(window.grab().toImage().save(path));
}

} // namespace
} // namespace vantorel::testing
