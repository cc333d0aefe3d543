/*
 * Builds the page for the countdown, the app policy and the scan limits, and keeps it equal to the
 * controller's settings. User choices go through updateSettings to the controller, and render()
 * then copies the controller's settings back into the controls; settingsChanged leads to render()
 * as well. The app list editor comes from render() too, through showEditorFor(), which swaps it
 * when the policy changes. The pairing and password lines at the end are fixed text with no
 * control behind them.
 */
#include "app/ui/settings/SafetySettingsView.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/SettingsNote.h"
#include "app/ui/kit/TabOrder.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/kit/TintedIconLabel.h"
#include "app/ui/settings/safety/AppListEditor.h"
#include "app/ui/settings/safety/Stepper.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vantorel {
namespace {

// A value as text with its stepper beside it.
QWidget* stepperValue(QLabel* text, Stepper* control) {
    // The stretch comes first and pushes value and stepper together to the trailing edge. Adding
    // them to the row makes them children of the box, which the caller hands to a form.
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    // The desktop's sans fonts draw digits at one width already, so the value does not jitter.
    text->setTextFormat(Qt::PlainText);
    row->addWidget(text, 0, Qt::AlignVCenter);
    row->addWidget(control, 0, Qt::AlignVCenter);
    return box;
}

} // namespace

SafetySettingsView::SafetySettingsView(ReceiverController& controller, QWidget* parent)
    : SettingsForm(parent), controller_(controller) {
    QFormLayout* countdown = addSection();
    notice_ = new QComboBox;
    for (const auto& [mode, title] :
         {std::pair{NoticeMode::off, "Off"}, std::pair{NoticeMode::batches, "Countdown for batches"},
          std::pair{NoticeMode::everyScan, "Countdown for every scan"}}) {
        notice_->addItem(QCoreApplication::translate("SafetySettingsView", title), static_cast<int>(mode));
    }
    countdown->addRow(tr("Before typing"), notice_);
    addFooter(
        tr("A batch is a group of scans sent at once, such as a whole list. The countdown names the app "
           "that will receive the typing and has a Cancel button."));

    apps_ = addSection(tr("Apps"));
    auto* options = new QWidget;
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->setContentsMargins(0, 0, 0, 0);
    blockList_ = new QRadioButton(tr("Any app except blocked apps"));
    allowList_ = new QRadioButton(tr("Only these apps"));
    optionsLayout->addWidget(blockList_);
    optionsLayout->addWidget(allowList_);
    auto* policy = new QButtonGroup(this);
    policy->addButton(blockList_);
    policy->addButton(allowList_);
    apps_->addRow(tr("Type into"), options);
    // Kept so render() can hide it when only listed apps are allowed, as its advice concerns the
    // block list. It must be added before the Limits section, because a footer goes under the last
    // section.
    terminalsNote_ =
        addFooter(tr("Terminals built into other apps, such as code editors, are not blocked. Add "
                     "those apps if you use their terminal, or choose Only these apps."));

    QFormLayout* limits = addSection(tr("Limits"));
    scansText_ = new QLabel;
    scansStepper_ = new Stepper(tr("Max scans per second"), 1, 20, 1);
    limits->addRow(tr("Max scans per second"), stepperValue(scansText_, scansStepper_));
    codeLengthText_ = new QLabel;
    codeLengthStepper_ = new Stepper(tr("Max code length"), 16, 4096, 16);
    limits->addRow(tr("Max code length"), stepperValue(codeLengthText_, codeLengthStepper_));

    QFormLayout* alwaysOn = addSection(tr("Always on"));
    const QColor secondary = secondaryText(palette());
    const QFont body = textStyleFont(TextStyle::body);
    pairingStatement_ = new TintedIconLabel(tr("Pairing always needs your approval with the 6-digit code."),
                                            QStringLiteral("lock.fill"), secondary, body);
    passwordStatement_ = new TintedIconLabel(tr("Vantorel never types while a password field is active."),
                                             QStringLiteral("key.fill"), secondary, body);
    for (TintedIconLabel* statement : {pairingStatement_, passwordStatement_}) {
        setForeground(*statement->titleLabel(), secondary);
        alwaysOn->addRow(statement);
    }

    connect(notice_, &QComboBox::activated, this, [this] {
        const auto mode = static_cast<NoticeMode>(notice_->currentData().toInt());
        updateSettings(controller_, [mode](AppSettings& s) { s.notice = mode; });
        render();
    });
    // buttonClicked comes from user clicks and not from setChecked(), so render() checking an
    // option does not come back here.
    connect(policy, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* button) {
        const bool allowList = button == allowList_;
        updateSettings(controller_, [allowList](AppSettings& s) { s.allowlistMode = allowList; });
        render();
    });
    connect(scansStepper_, &Stepper::stepped, this, [this](std::int64_t value) {
        updateSettings(controller_, [value](AppSettings& s) { s.maxScansPerSecond = value; });
        render();
    });
    connect(codeLengthStepper_, &Stepper::stepped, this, [this](std::int64_t value) {
        updateSettings(controller_, [value](AppSettings& s) { s.maxCodeLength = value; });
        render();
    });
    connect(&controller_, &ReceiverController::settingsChanged, this, &SafetySettingsView::render);
    // The first render also creates the app list editor. It uses apps_, both options and the limit
    // controls, so it has to come after all of them.
    render();
}

void SafetySettingsView::render() {
    const AppSettings& settings = controller_.settings();
    {
        const QSignalBlocker blocker(notice_);
        notice_->setCurrentIndex(notice_->findData(static_cast<int>(settings.notice)));
    }
    {
        // Both are blocked because checking one option unchecks the other, and each change would
        // send its own signal.
        const QSignalBlocker blockBlocker(blockList_);
        const QSignalBlocker allowBlocker(allowList_);
        (settings.allowlistMode ? allowList_ : blockList_)->setChecked(true);
    }
    showEditorFor(settings.allowlistMode);
    terminalsNote_->setVisible(!settings.allowlistMode);

    scansText_->setText(QLocale().toString(static_cast<qlonglong>(settings.maxScansPerSecond)));
    scansStepper_->setValue(settings.maxScansPerSecond);
    // tr puts the count in for %n and lets a translation choose the plural form; it takes the
    // count as an int, hence the cast. A length of 16 reads "16 characters".
    codeLengthText_->setText(tr("%n characters", nullptr, static_cast<int>(settings.maxCodeLength)));
    codeLengthStepper_->setValue(settings.maxCodeLength);
}

// Does nothing while the right editor is up. render() also runs after a limit is changed, so
// without the early return one step of the scan limit would rebuild the list and lose its
// selection.
void SafetySettingsView::showEditorFor(bool allowList) {
    if (editor_ && editorIsAllowList_ == allowList) {
        return;
    }
    if (editor_) {
        // removeRow deletes the editor along with its row, so editor_ must not be used again until
        // it is assigned below.
        apps_->removeRow(editor_);
    }
    // The member pointer chooses which list of AppSettings the editor is given. The block list
    // comes with a set of defaults, the allow list with none.
    editor_ = allowList ? new AppListEditor(controller_, &AppSettings::allowedApps, std::nullopt,
                                            tr("Add the apps Vantorel may type into."))
                        : new AppListEditor(controller_, &AppSettings::blockedApps, defaultBlockedApps(),
                                            tr("No apps are blocked."));
    editor_->table()->setAccessibleName(allowList ? tr("Allowed apps") : tr("Blocked apps"));
    editorIsAllowList_ = allowList;
    apps_->addRow(editor_);
    // Made after the limits below it; Tab goes through it before them.
    chainTabOrder(allowList_, tabStopsIn(*editor_));
    // The two editors can differ in height, and sizeHint() is worked out from the content, so the
    // layout around the page has to ask again.
    updateGeometry();
}

} // namespace vantorel
