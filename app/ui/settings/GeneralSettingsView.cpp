/*
 * Builds the general settings form and ties it to the controller. A user's change goes out through
 * updateSettings() or a service, and render() then sets the controls again from the controller's
 * state. Changes from elsewhere reach the same render() through the controller's signals. What the
 * controller holds thus decides what is shown, and render() must not trigger the handlers that
 * write settings.
 */
#include "app/ui/settings/GeneralSettingsView.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/SettingsNote.h"
#include "app/ui/kit/Shortcuts.h"

#include "app/ui/kit/Switch.h"
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace vantorel {
namespace {

// Stores the enum's number as item data, so selectValue() and pickedValue() do not depend on the
// order of the rows. Titles arrive as plain literals and are translated here under the view's
// context.
template <class E> void fillPicker(QComboBox& picker, const std::vector<std::pair<E, const char*>>& options) {
    for (const auto& [value, title] : options) {
        picker.addItem(QCoreApplication::translate("GeneralSettingsView", title), static_cast<int>(value));
    }
}

// Selects without emitting signals. A value that is not among the options gives index -1, which
// leaves the picker with no selection.
template <class E> void selectValue(QComboBox& picker, E value) {
    const QSignalBlocker blocker(picker);
    picker.setCurrentIndex(picker.findData(static_cast<int>(value)));
}

// Meant for a picker with a selected row, as in the activated handlers. Without one the data reads
// as 0 and would be cast to whichever enumerator has that number.
template <class E> E pickedValue(const QComboBox& picker) {
    return static_cast<E>(picker.currentData().toInt());
}

} // namespace

GeneralSettingsView::GeneralSettingsView(ReceiverController& controller, SettingsServices services,
                                         QWidget* parent)
    : SettingsForm(parent), controller_(controller), services_(std::move(services)) {
    first_ = addSection();
    QFormLayout* first = first_;
    login_ = addToggle(first, tr("Open Vantorel when I log in"));
    // An autostart entry needs nobody's approval on Linux, so there is no "allow it to finish"
    // row: the switch alone shows the state.

    dock_ = addToggle(first, tr("Show taskbar icon"));

    sound_ = new QComboBox;
    // The enum is named because a braced list gives the compiler nothing to deduce it from.
    fillPicker<SoundStyle>(*sound_, {{SoundStyle::classicScanner, "Classic Scanner"},
                                     {SoundStyle::macAlert, "Alert Sounds"},
                                     {SoundStyle::off, "Off"}});
    first->addRow(tr("Sound"), sound_);

    hud_ = new QComboBox;
    fillPicker<HUDMode>(*hud_, {{HUDMode::always, "Always"},
                                {HUDMode::problemsOnly, "Only for problems"},
                                {HUDMode::never, "Never"}});
    first->addRow(tr("Show HUD"), hud_);
    addFooter(tr(
        "The HUD briefly shows each scan near the top of the screen. Countdowns before typing always show."));

    QFormLayout* second = addSection();
    keepAwake_ = addToggle(second, tr("Keep this computer awake while an iPhone is connected"));
    addFooter(tr("Vantorel always stays responsive while an iPhone is connected. Turn this on to also stop "
                 "the computer "
                 "from going to sleep."));

    // The section's layout is kept in a member because render() shows and hides the note's row
    // through it.
    third_ = addSection(tr("Shortcut"));
    QFormLayout* third = third_;
    shortcut_ = new QLabel;
    shortcut_->setTextFormat(Qt::PlainText);
    shortcut_->setText(Shortcuts::pauseText());
    shortcut_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setForeground(*shortcut_, secondaryText(shortcut_->palette()));
    third->addRow(tr("Pause or resume typing"), shortcut_);
    // Starts empty; the render() call at the end of the constructor sets the text and decides
    // whether the row shows.
    shortcutNote_ = new SettingsNote({});
    third->addRow(shortcutNote_);

    // The toggle shows the system's answer, never the click: the controller's state is read
    // back after every change, refused or not.
    connect(login_, &Switch::toggled, this, [this](bool on) {
        // Services are optional: an empty function is skipped, and the render() below then puts
        // the switch back to the controller's state.
        if (services_.setLoginItemEnabled) {
            services_.setLoginItemEnabled(on);
        }
        render();
    });
    connect(dock_, &Switch::toggled, this, [this](bool on) {
        // The lambda changes a single field, so the other settings keep their values. render() is
        // called directly, so the switch matches the stored value whether or not a settings signal
        // arrives.
        updateSettings(controller_, [on](AppSettings& s) { s.showDockIcon = on; });
        render();
    });
    // activated comes from the user's choice alone, not from selectValue(), and also when the
    // current row is picked again. Choosing the same sound twice therefore plays its sample twice.
    connect(sound_, &QComboBox::activated, this, [this] {
        const auto style = pickedValue<SoundStyle>(*sound_);
        updateSettings(controller_, [style](AppSettings& s) { s.soundStyle = style; });
        if (services_.playSample) {
            services_.playSample(style);
        }
        render();
    });
    connect(hud_, &QComboBox::activated, this, [this] {
        const auto mode = pickedValue<HUDMode>(*hud_);
        updateSettings(controller_, [mode](AppSettings& s) { s.hudMode = mode; });
        render();
    });
    connect(keepAwake_, &Switch::toggled, this, [this](bool on) {
        updateSettings(controller_, [on](AppSettings& s) { s.keepAwakeWhileConnected = on; });
        render();
    });

    connect(&controller_, &ReceiverController::settingsChanged, this, &GeneralSettingsView::render);
    connect(&controller_, &ReceiverController::loginItemStateChanged, this, &GeneralSettingsView::render);
    // Availability of the shortcut decides whether the note shows, and the typing access route
    // decides its wording, so both signals lead to render().
    connect(&controller_, &ReceiverController::hotKeyAvailableChanged, this, &GeneralSettingsView::render);
    connect(&controller_, &ReceiverController::typingAccessChanged, this, &GeneralSettingsView::render);
    // Fills the controls for the first time; until here they hold no values from the controller.
    render();
}

void GeneralSettingsView::showEvent(QShowEvent* event) {
    SettingsForm::showEvent(event);
    // A change made outside the app shows up when the tab is shown again.
    if (services_.refreshLoginItemState) {
        // Nothing is rendered here; a new state reaches the switch through loginItemStateChanged.
        services_.refreshLoginItemState();
    }
}

void GeneralSettingsView::render() {
    const AppSettings& settings = controller_.settings();
    const LoginItem::State state = controller_.loginItemState();
    {
        // Without the blocker, setChecked() could raise toggled and run the login handler, which
        // would send a state just read from the system back as if the user had chosen it, and call
        // render() again from inside itself.
        const QSignalBlocker blocker(login_);
        // An entry that still requires approval counts as on, since it has already been requested.
        login_->setChecked(state == LoginItem::State::enabled || state == LoginItem::State::requiresApproval);
    }
    // Without a service to ask, the location counts as normal and the switch stays usable.
    const bool normalLocation = !services_.launchLocationIsNormal || services_.launchLocationIsNormal();
    // The whole row, so its title greys out with the switch.
    login_->parentWidget()->setEnabled(normalLocation);
    // The empty text removes an explanation left by an earlier render.
    login_->setToolTip(normalLocation ? QString()
                                      : tr("Vantorel runs from removable media or a temporary folder. Copy "
                                           "it to a folder such as ~/.local/bin and start it from there to "
                                           "open it at login."));
    {
        const QSignalBlocker blocker(dock_);
        dock_->setChecked(settings.showDockIcon);
    }
    selectValue(*sound_, settings.soundStyle);
    selectValue(*hud_, settings.hudMode);
    {
        const QSignalBlocker blocker(keepAwake_);
        keepAwake_->setChecked(settings.keepAwakeWhileConnected);
    }
    // A Wayland desktop lends a global shortcut only through its portal, where it has one.
    const bool desktopShortcut = controller_.typingAccess().route == TypingAccess::Route::portal;
    // The text is set even while the row is hidden, so it already fits the current route when the
    // row appears.
    shortcutNote_->setText(
        desktopShortcut
            ? tr("The shortcut %1 is not available on this desktop.").arg(Shortcuts::pauseText())
            : tr("Another app is using %1, so the shortcut is unavailable.").arg(Shortcuts::pauseText()));
    // The note takes up space only while the shortcut is unavailable; hiding the row instead of
    // the label also closes the gap it would leave.
    third_->setRowVisible(shortcutNote_, !controller_.hotKeyAvailable());
}

} // namespace vantorel
