/*
 * Offers a field to scan into, shows a line about the result under it and holds the open-at-login
 * checkbox. The controller's signals drive renderResult(), which rebuilds the line. Separately,
 * showing, hiding, focus changes and window activation feed updateSelfTarget() or setSelfTarget(),
 * which tell the controller's runtime state whether typing may go to this app itself. That
 * permission is withdrawn when the page is hidden or destroyed.
 */
#include "app/ui/welcome/TryItStep.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/Divider.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/kit/TintedIconLabel.h"
#include "app/ui/system/Announcer.h"
#include "app/ui/welcome/StepHeader.h"
#include "app/ui/welcome/WelcomePresenter.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

namespace vantorel {

TryItStep::TryItStep(ReceiverController& controller, bool& openAtLogin, bool launchLocationIsNormal,
                     QWidget* parent)
    : QWidget(parent), controller_(controller), guard_(&controller), openAtLogin_(openAtLogin) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    column->addWidget(new StepHeader(WelcomeStep::tryIt, tr("Try it"),
                                     tr("Click the field below, then scan any barcode with your iPhone."),
                                     true, this));

    // Every scan ends in Return: the field ignores it (returnPressed stays unconnected).
    field_ = new QLineEdit(this);
    field_->setPlaceholderText(tr("Scans appear here"));
    field_->setAccessibleName(field_->placeholderText());
    field_->setFont(monospacedFont(TextStyle::title2));
    field_->setMaximumWidth(440);
    field_->setMinimumHeight(field_->sizeHint().height() + 8);
    // The field's focus changes reach this page only through the filter; updateSelfTarget()
    // depends on them.
    field_->installEventFilter(this);
    column->addWidget(field_);

    announcer_ = new Announcer(this);
    // The slot keeps the result's place between field and separator, while the line inside it is
    // deleted and made anew.
    resultSlot_ = new QWidget(this);
    auto* slot = new QVBoxLayout(resultSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    column->addWidget(resultSlot_);

    column->addWidget(regionSeparator(QFrame::HLine, this));

    login_ = new QCheckBox(tr("Open Vantorel when I log in"), this);
    login_->setEnabled(launchLocationIsNormal);
    if (!launchLocationIsNormal) {
        login_->setToolTip(tr("Vantorel runs from removable media or a temporary folder. Copy it to a folder "
                              "such as ~/.local/bin and start it from there to open it at login."));
    }
    // Writes straight into the flow's variable, which outlives this page; nothing is applied to
    // the system here.
    connect(login_, &QCheckBox::toggled, this, [this](bool on) { openAtLogin_ = on; });
    column->addWidget(login_);
    column->addStretch(1);

    connect(&controller_, &ReceiverController::tryItCodeChanged, this, &TryItStep::renderResult);
    connect(&controller_, &ReceiverController::devicesChanged, this, &TryItStep::renderResult);
    // A code or a phone may already be there when the page is made, and no signal would announce
    // it.
    renderResult();
}

TryItStep::~TryItStep() {
    setSelfTarget(false);
}

void TryItStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window
    // returns. It is not a new visit, so the choice made so far is kept.
    if (event->spontaneous()) {
        return;
    }
    // Each visit starts from the login item as it is; an earlier visit's choice is dropped.
    openAtLogin_ = controller_.loginItemState() == LoginItem::State::enabled;
    // setChecked() emits toggled only when the state changes, so the variable is assigned first
    // and does not rely on the signal.
    login_->setChecked(openAtLogin_);
    field_->setFocus(Qt::OtherFocusReason);
    // Asked for directly, because setting the focus in a window that is not active sends the field
    // no FocusIn.
    updateSelfTarget();
}

void TryItStep::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) {
        setSelfTarget(false);
    }
}

bool TryItStep::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        updateSelfTarget();
    }
    // The filter only watches: the event still goes on to the field.
    return QWidget::eventFilter(watched, event);
}

bool TryItStep::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
        updateSelfTarget();
    }
    return handled;
}

void TryItStep::renderResult() {
    const TryItResult line = tryItResult(controller_.tryItCode(), !controller_.devices().empty());
    // Deleting the line also takes it out of the slot's layout. The pointer is cleared at once,
    // since resultLine() promises null while there is no line.
    delete result_;
    result_ = nullptr;
    if (line.kind == TryItResult::Kind::none) {
        // A hidden slot takes no room, so an empty result leaves no double gap in the column.
        resultSlot_->hide();
        return;
    }
    const bool works = line.kind == TryItResult::Kind::works;
    const QColor tint = works ? accentText(palette()) : secondaryText(palette());
    result_ = new TintedIconLabel(line.text, line.symbol, tint,
                                  textStyleFont(works ? TextStyle::headline : TextStyle::body), resultSlot_);
    setForeground(*result_->titleLabel(), tint);
    result_->titleLabel()->setWordWrap(true);
    resultSlot_->layout()->addWidget(result_);
    resultSlot_->show();
    // The line shows under the field that keeps the focus: a reader would not hear that it worked.
    if (works && line.text != announcer_->text()) {
        announcer_->say(line.text);
    }
}

void TryItStep::updateSelfTarget() {
    // The field's focus is its window's, whether or not that window is active.
    const bool focused = isVisible() && window()->focusWidget() == field_;
    setSelfTarget(selfTargetAllowed(focused, isVisible() && isActiveWindow()));
}

void TryItStep::setSelfTarget(bool allowed) {
    // The destructor comes through here too, so the controller may be gone and the reference must
    // not be touched before this test.
    if (!guard_) {
        return;
    }
    controller_.updateRuntime(
        [allowed](RuntimeState::Values& values) { values.selfTargetAllowed = allowed; });
}

} // namespace vantorel
