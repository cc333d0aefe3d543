/*
 * Shows alerts as message boxes, either blocking for an answer or as a notice that lets the caller
 * go on. Both paths build the box in makeMessageBox, which tags each button with its index in the
 * alert so that present can report the answer. notify passes the notice to notifications_ with a
 * callback that opens a box instead, or opens that box at once without a notifier. Notice boxes
 * stay in noticeBoxes_ until their finished signal removes them.
 */
#include "app/ui/system/MessageBoxAlertPresenter.h"

#include "app/ui/kit/AlertLayout.h"
#include "app/ui/kit/AppAssets.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/system/DesktopNotifications.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace vantorel {
namespace {

constexpr const char* indexProperty = "vantorelAlertButton";

// Drawn from vectors at the screen's pixel ratio: the style's bitmaps came out blown up at 2x.
// Tinted to stand out 3:1 on the box, as a symbol must: the plain orange made 1.9:1 on a light one.
QPixmap iconFor(AlertStyle style, const QWidget& box) {
    const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    const qreal ratio = qApp->devicePixelRatio();
    switch (style) {
    case AlertStyle::warning:
        return SymbolIcons::tinted(QStringLiteral("exclamationmark.triangle"), QSize(side, side),
                                   tintColor(Tint::orange, box.palette()), ratio);
    case AlertStyle::critical:
        return SymbolIcons::tinted(QStringLiteral("exclamationmark.octagon.fill"), QSize(side, side),
                                   tintColor(Tint::red, box.palette()), ratio);
    case AlertStyle::standard:
        break;
    }
    return AppAssets::applicationIcon().pixmap(QSize(side, side), ratio);
}

} // namespace

MessageBoxAlertPresenter::MessageBoxAlertPresenter(QWidget* parent,
                                                   std::shared_ptr<DesktopNotifications> notifications)
    : parent_(parent), notifications_(std::move(notifications)),
      self_(std::make_shared<MessageBoxAlertPresenter*>(this)) {}

// The body runs before the members are destroyed, so a callback that fires while notifications_ is
// torn down already reads null.
MessageBoxAlertPresenter::~MessageBoxAlertPresenter() {
    *self_ = nullptr;
}

std::shared_ptr<DesktopNotifications> MessageBoxAlertPresenter::defaultNotifications() {
    return std::make_shared<DesktopNotifications>();
}

std::unique_ptr<QMessageBox> MessageBoxAlertPresenter::makeMessageBox(const Alert& alert, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(QStringLiteral("Vantorel"));
    box->setIconPixmap(iconFor(alert.style, *box));
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.message);
    // Must come before the label is looked up: QMessageBox creates it only for a non-empty
    // informative text, so an alert without one skips the block below.
    box->setInformativeText(alert.informativeText);
    // QMessageBox guesses the informative text's format on its own.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        AlertLayout::apply(*box, *informative, alert.informativeText);
    }
    for (qsizetype index = 0; index < alert.buttons.size(); ++index) {
        const bool cancels = alert.cancelButton == static_cast<std::size_t>(index);
        // Only the cancel button may take the reject role: Qt would let Escape or the window's
        // close button answer any lone rejecting button, even Quit.
        const QMessageBox::ButtonRole role = index == 0 ? QMessageBox::AcceptRole
                                             : cancels  ? QMessageBox::RejectRole
                                                        : QMessageBox::ActionRole;
        QPushButton* button = box->addButton(alert.buttons[index], role);
        // Qt arranges buttons by role and platform, so the place on screen does not give the
        // index. For Save, Discard, Cancel with cancelButton 2, the roles are accept, action and
        // reject, and the tags 0, 1 and 2.
        button->setProperty(indexProperty, QVariant::fromValue(index));
        if (index == 0) {
            box->setDefaultButton(button);
        }
        if (cancels) {
            box->setEscapeButton(button);
        }
    }
    return box;
}

std::size_t MessageBoxAlertPresenter::present(const Alert& alert) {
    const std::unique_ptr<QMessageBox> box = makeMessageBox(alert, parent_);
    if (alert.activatesApp) {
        box->show();
        box->raise();
        box->activateWindow();
    }
    box->exec();
    // The answer when no tagged button was clicked and there is no cancelButton: 2 for three
    // buttons. An empty list is handled apart because size() - 1 would be -1, which the cast turns
    // into a huge index.
    const std::size_t last = alert.buttons.isEmpty() ? 0 : static_cast<std::size_t>(alert.buttons.size() - 1);
    const QAbstractButton* clicked = box->clickedButton();
    if (clicked == nullptr || !clicked->property(indexProperty).isValid()) {
        return alert.cancelButton.value_or(last);
    }
    return static_cast<std::size_t>(clicked->property(indexProperty).toLongLong());
}

void MessageBoxAlertPresenter::notify(const Alert& alert, std::optional<NoticeAction> action) {
    if (!notifications_) {
        showNoticeBox(alert, std::move(action));
        return;
    }
    // The lambda copies the alert because it may run after notify has returned. It holds self_
    // rather than a bare this, so it does nothing once the presenter is destroyed.
    notifications_->send(alert, action, [self = self_, alert, action] {
        if (*self != nullptr) {
            (*self)->showNoticeBox(alert, action);
        }
    });
}

std::unique_ptr<QMessageBox>
MessageBoxAlertPresenter::makeNoticeBox(const Alert& alert, const std::optional<NoticeAction>& action,
                                        QWidget* parent) {
    // The appended label takes the next free index: after a lone OK at 0, the action's button is
    // tagged 1.
    Alert shown = alert;
    if (action) {
        shown.buttons.append(action->label);
    }
    std::unique_ptr<QMessageBox> box = makeMessageBox(shown, parent);
    box->setWindowModality(Qt::NonModal);
    // The app the user types into keeps the keyboard; scans typed meanwhile still land there.
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    return box;
}

void MessageBoxAlertPresenter::showNoticeBox(const Alert& alert, std::optional<NoticeAction> action) {
    std::unique_ptr<QMessageBox> box = makeNoticeBox(alert, action, parent_);
    QMessageBox* shown = box.get();
    QObject::connect(shown, &QMessageBox::finished, shown, [this, shown, action] {
        const QAbstractButton* clicked = shown->clickedButton();
        if (action && clicked != nullptr && clicked->text() == action->label && action->run) {
            action->run();
        }
        // Searched only after the action ran, since the action may raise another notice and make
        // the vector reallocate, which would leave an earlier iterator dangling.
        const auto found = std::find_if(noticeBoxes_.begin(), noticeBoxes_.end(),
                                        [shown](const auto& box) { return box.get() == shown; });
        if (found != noticeBoxes_.end()) {
            // Still inside its own signal.
            found->release()->deleteLater();
            noticeBoxes_.erase(found);
        }
    });
    // Unlike exec, show returns at once, so the box must move into noticeBoxes_ to outlive this
    // function.
    shown->show();
    noticeBoxes_.push_back(std::move(box));
}

std::vector<QMessageBox*> MessageBoxAlertPresenter::noticeBoxes() const {
    std::vector<QMessageBox*> boxes;
    for (const auto& box : noticeBoxes_) {
        boxes.push_back(box.get());
    }
    return boxes;
}

} // namespace vantorel
