/*
 * Asks the user to confirm a destructive action and turns the button that closed the box into a
 * bool. One static record is shared by the functions: setNextAnswer leaves an answer there, and
 * confirm uses it up instead of opening a box. With no answer waiting, confirm has makeBox build
 * the question, runs it modally and reads the result.
 */
#include "app/ui/kit/ConfirmationDialog.h"

#include "app/ui/kit/AlertLayout.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/SymbolIcons.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include <optional>

namespace vantorel {
namespace {

struct Pending {
    // Empty means no answer is waiting, which is not the same as a stored false, a refusal given
    // ahead of time.
    std::optional<bool> answer;
    QString lastTitle;
};

Pending& pending() {
    static Pending value;
    return value;
}

} // namespace

bool ConfirmationDialog::confirm(QWidget* parent, const QString& title, const QString& message,
                                 const QString& action) {
    // Stored before the two paths part, so a question answered in advance leaves its title too.
    pending().lastTitle = title;
    if (pending().answer) {
        // Reading the answer also clears it, so one setNextAnswer call settles one question and
        // the next opens a real box.
        return std::exchange(pending().answer, std::nullopt).value();
    }
    const std::unique_ptr<QMessageBox> box = makeBox(parent, title, message, action);
    box->exec();
    QAbstractButton* clicked = box->clickedButton();
    // The role is compared, not the label, so the result does not depend on the wording or
    // translation of `action`.
    return clicked != nullptr && box->buttonRole(clicked) == QMessageBox::DestructiveRole;
}

std::unique_ptr<QMessageBox> ConfirmationDialog::makeBox(QWidget* parent, const QString& title,
                                                         const QString& message, const QString& action) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(title);
    // Drawn as the app's other alerts draw a warning: the style's own bitmap and the theme's icons
    // on standard buttons made this one box look foreign.
    const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box.get());
    box->setIconPixmap(SymbolIcons::tinted(QStringLiteral("exclamationmark.triangle"), QSize(side, side),
                                           tintColor(Tint::orange, box->palette()), qApp->devicePixelRatio()));
    setPlainTexts(*box, title, message);
    // Found by the object name Qt gives the label, which exists once informative text is set;
    // hence the lookup after the texts and the null check.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        AlertLayout::apply(*box, *informative, message);
    }
    box->addButton(action, QMessageBox::DestructiveRole);
    QPushButton* cancel =
        box->addButton(QCoreApplication::translate("ConfirmationDialog", "Cancel"), QMessageBox::RejectRole);
    // Return lands on Cancel, so a stray key press does not carry out the destructive action.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    return box;
}

void ConfirmationDialog::setNextAnswer(bool confirmed) {
    pending().answer = confirmed;
}

bool ConfirmationDialog::hasPendingAnswer() {
    return pending().answer.has_value();
}

QString ConfirmationDialog::lastTitle() {
    return pending().lastTitle;
}

} // namespace vantorel
