/*
 * Builds the settings page for how a scan is turned into typing, and keeps its controls equal to
 * the settings the controller holds. The constructor adds the sections, connects the controls and
 * ends with a first render(). A handler passes one field's change to updateSettings, which edits a
 * copy of the settings and hands it to the controller; render() then reads the controller again
 * and writes the result into the controls. The controller's own signals lead to render() too, so
 * render() blocks signals around those writes to keep showing a value apart from choosing one.
 */
#include "app/ui/settings/OutputSettingsView.h"

#include "app/controller/ReceiverController.h"
#include "app/desktop/wayland/PortalKeyPacer.h"
#include "app/output/OutputConfiguration.h"
#include "app/ui/kit/AccentFill.h"
#include "app/ui/kit/SettingsNote.h"
#include "app/ui/kit/Switch.h"
#include "app/ui/kit/Translation.h"
#include "app/ui/settings/template/TemplateEditor.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <utility>
#include <vector>

namespace vantorel {
namespace {

// The enum value travels as int item data, so rows can be reordered or retitled without touching
// select() or picked(), which use the same cast. The box has no parent here and gets one when it
// is added to a form.
template <class E> QComboBox* picker(const std::vector<std::pair<E, QString>>& options) {
    auto* picker = new QComboBox;
    for (const auto& [value, title] : options) {
        picker->addItem(title, static_cast<int>(value));
    }
    return picker;
}

// Finds the row by its data, not its position. For a value no row offers, findData returns -1 and
// setCurrentIndex(-1) leaves the box with no choice shown.
template <class E> void select(QComboBox& picker, E value) {
    const QSignalBlocker blocker(picker);
    picker.setCurrentIndex(picker.findData(static_cast<int>(value)));
}

// Needs a current row: with none, currentData() is an invalid QVariant and toInt() gives 0, which
// would pass for a real choice. The handlers call it from activated, when the user has just chosen
// a row.
template <class E> E picked(const QComboBox& picker) {
    return static_cast<E>(picker.currentData().toInt());
}

} // namespace

// The switch has no default, so a compiler that checks enum switches can report a mode added
// without a note. A value outside the enumerators ends at the empty string below.
QString outputModeNote(OutputMode mode) {
    switch (mode) {
    case OutputMode::type:
        return OutputSettingsView::tr("Vantorel types each scan as keystrokes into the app in front.");
    case OutputMode::paste:
        return OutputSettingsView::tr("Vantorel pastes each scan, then puts your clipboard back.");
    case OutputMode::off:
        return OutputSettingsView::tr(
            "Nothing is typed. Your iPhone keeps new scans waiting until you turn typing on again.");
    }
    return {};
}

OutputSettingsView::OutputSettingsView(ReceiverController& controller, SettingsServices services,
                                       QWidget* parent)
    : SettingsForm(parent), controller_(controller), mode_(new QButtonGroup(this)) {
    // A segmented picker: one row of exclusive buttons.
    QFormLayout* first = addSection();
    auto* segments = new QWidget;
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    const std::vector<std::pair<OutputMode, QString>> modes{
        {OutputMode::type, translateWithDefault("vantorel::OutputSettingsView", "output.mode.type", "Type")},
        {OutputMode::paste, tr("Paste")},
        {OutputMode::off, tr("Off")},
    };
    for (const auto& [mode, title] : modes) {
        auto* button = new QPushButton(title);
        button->setCheckable(true);
        AccentFill::apply(*button, AccentFill::Kind::segment);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The mode's integer value is the button's id: idClicked hands it back, and render() and
        // modeButtons() look buttons up by it, so the ids must differ.
        mode_->addButton(button, static_cast<int>(mode));
        segmentRow->addWidget(button);
    }
    mode_->setExclusive(true);
    first->addRow(tr("Output"), segments);
    // Starts empty; render() fills it for the current mode. A footer goes under the last section
    // so far, so it has to be added before the next addSection().
    modeNote_ = addFooter({});

    QFormLayout* second = addSection(tr("After each scan"));
    editor_ = new TemplateEditor(controller_, std::move(services));
    second->addRow(editor_);

    QFormLayout* typing = addSection(tr("Typing"));
    typingSpeed_ = picker<TypingSpeed>({{TypingSpeed::fast, tr("Fast")},
                                        {TypingSpeed::normal, tr("Normal")},
                                        {TypingSpeed::careful, tr("Careful")}});
    typing->addRow(tr("Typing speed"), typingSpeed_);
    inputMethod_ =
        picker<InputMethodBehavior>({{InputMethodBehavior::pasteText, tr("Paste text, type keys")},
                                     {InputMethodBehavior::switchToABC, tr("Switch to a Latin layout")},
                                     {InputMethodBehavior::typeAnyway, tr("Type anyway")}});
    typing->addRow(tr("When a Chinese or Japanese input method is on"), inputMethod_);
    typingNote_ = addFooter({});

    codes_ = addSection(tr("Codes"));
    lineBreaks_ = picker<LineBreakHandling>({{LineBreakHandling::space, tr("Space")},
                                             {LineBreakHandling::tab, tr("Tab key")},
                                             {LineBreakHandling::enter, tr("Enter key")},
                                             {LineBreakHandling::remove, tr("Remove")}});
    codes_->addRow(tr("Line breaks in codes"), lineBreaks_);
    characterSet_ =
        picker<OutputCharacterSet>({{OutputCharacterSet::printableASCII, tr("Printable ASCII — recommended")},
                                    {OutputCharacterSet::unicode, tr("Any text")}});
    codes_->addRow(tr("Allowed characters"), characterSet_);
    // Row 0 carries false and row 1 true. The handler reads that data, while render() sets the row
    // by index, so the order of these two items matters.
    groupSeparator_ = new QComboBox;
    groupSeparator_->addItem(tr("Remove"), false);
    groupSeparator_->addItem(tr("Replace with…"), true);
    codes_->addRow(tr("GS1 separator"), groupSeparator_);
    replacement_ = new QLineEdit;
    replacement_->setPlaceholderText(QStringLiteral("|"));
    codes_->addRow(tr("Replacement"), replacement_);
    uppercase_ = addToggle(codes_, tr("Uppercase letters"));

    connect(mode_, &QButtonGroup::idClicked, this, [this](int id) {
        updateSettings(controller_, [id](AppSettings& s) { s.outputMode = static_cast<OutputMode>(id); });
        render();
    });
    // activated is sent for a user's choice, even of the row already shown, and not for
    // setCurrentIndex(), so render() cannot set off this handler.
    connect(typingSpeed_, &QComboBox::activated, this, [this] {
        const auto speed = picked<TypingSpeed>(*typingSpeed_);
        updateSettings(controller_, [speed](AppSettings& s) { s.typingSpeed = speed; });
        render();
    });
    connect(inputMethod_, &QComboBox::activated, this, [this] {
        const auto behavior = picked<InputMethodBehavior>(*inputMethod_);
        updateSettings(controller_, [behavior](AppSettings& s) { s.inputMethodBehavior = behavior; });
        render();
    });
    connect(lineBreaks_, &QComboBox::activated, this, [this] {
        const auto handling = picked<LineBreakHandling>(*lineBreaks_);
        updateSettings(controller_, [handling](AppSettings& s) { s.lineBreaks = handling; });
        render();
    });
    connect(characterSet_, &QComboBox::activated, this, [this] {
        const auto set = picked<OutputCharacterSet>(*characterSet_);
        updateSettings(controller_, [set](AppSettings& s) { s.characterSet = set; });
        render();
    });
    // The optional holds the whole choice: no value means remove, a value means replace with that
    // text. Choosing the replace row again also arrives here, so a stored ";" goes back to "|".
    connect(groupSeparator_, &QComboBox::activated, this, [this] {
        // Turning replacement on always starts from "|", never from an earlier text.
        const bool replace = groupSeparator_->currentData().toBool();
        updateSettings(controller_, [replace](AppSettings& s) {
            s.groupSeparatorReplacement = replace ? std::optional<std::string>("|") : std::nullopt;
        });
        render();
    });
    // textEdited reports user edits only, so setText() in render() does not start a loop. The
    // change may capture by reference because updateSettings runs it before returning.
    connect(replacement_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // As typed: not trimmed, and empty stays an empty replacement rather than none.
        updateSettings(controller_,
                       [&](AppSettings& s) { s.groupSeparatorReplacement = text.toStdString(); });
        render();
    });
    connect(uppercase_, &Switch::toggled, this, [this](bool on) {
        updateSettings(controller_, [on](AppSettings& s) { s.uppercase = on; });
        render();
    });

    connect(&controller_, &ReceiverController::settingsChanged, this, &OutputSettingsView::render);
    // The typing note depends on the route in typingAccess(), which can change while the settings
    // stay the same.
    connect(&controller_, &ReceiverController::typingAccessChanged, this, &OutputSettingsView::render);
    render();
}

QList<QAbstractButton*> OutputSettingsView::modeButtons() const {
    return {mode_->button(static_cast<int>(OutputMode::type)),
            mode_->button(static_cast<int>(OutputMode::paste)),
            mode_->button(static_cast<int>(OutputMode::off))};
}

// Asks the layout for the row's own state, which stays true while the page as a whole is hidden;
// isVisible() on the field would not.
bool OutputSettingsView::replacementShown() const {
    return codes_->isRowVisible(replacement_);
}

void OutputSettingsView::render() {
    const AppSettings& settings = controller_.settings();
    {
        const QSignalBlocker blocker(mode_);
        if (QAbstractButton* button = mode_->button(static_cast<int>(settings.outputMode))) {
            button->setChecked(true);
        }
    }
    modeNote_->setText(outputModeNote(settings.outputMode));
    select(*typingSpeed_, settings.typingSpeed);
    // Through a desktop portal every key waits for the one before it, whatever the speed.
    const bool portal = controller_.typingAccess().route == TypingAccess::Route::portal;
    // A character is a press and a release, each followed by the gap into a native window.
    typingNote_->setText(portal ? tr("On this desktop each key waits until the one before it has arrived, so "
                                     "every speed types exactly. Fast adds no pause, Normal %1 ms and Careful "
                                     "%2 ms after each character; apps made for Wayland take %3 ms more.")
                                      .arg(characterDelayMilliseconds(TypingSpeed::normal))
                                      .arg(characterDelayMilliseconds(TypingSpeed::careful))
                                      .arg(2 * PortalKeyPacer::nativeGap.count())
                                : QString());
    // Hidden on other routes as well as emptied, so no blank note takes up room under the section.
    typingNote_->setVisible(portal);
    select(*inputMethod_, settings.inputMethodBehavior);
    select(*lineBreaks_, settings.lineBreaks);
    select(*characterSet_, settings.characterSet);
    {
        const QSignalBlocker blocker(groupSeparator_);
        // Tests whether the optional holds a value, not whether its text is empty: "" still
        // selects row 1 and keeps the field below visible.
        groupSeparator_->setCurrentIndex(settings.groupSeparatorReplacement ? 1 : 0);
    }
    codes_->setRowVisible(replacement_, settings.groupSeparatorReplacement.has_value());
    // Typing "a" after "|" stores "|a"; the field already reads "|a", so it is left alone. With no
    // replacement the text becomes empty, which clears the hidden field.
    const QString replacement = QString::fromStdString(settings.groupSeparatorReplacement.value_or(""));
    if (replacement_->text() != replacement) {
        // Only when it differs, so typing keeps its cursor.
        const QSignalBlocker blocker(replacement_);
        replacement_->setText(replacement);
    }
    {
        const QSignalBlocker blocker(uppercase_);
        uppercase_->setChecked(settings.uppercase);
    }
}

} // namespace vantorel
