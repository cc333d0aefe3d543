#include "app/ui/system/MessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

namespace vantorel {
namespace {

constexpr const char* indexProperty = "vantorelAlertButton";

QMessageBox::Icon iconFor(AlertStyle style) {
    switch (style) {
    case AlertStyle::warning:
        return QMessageBox::Warning;
    case AlertStyle::critical:
        return QMessageBox::Critical;
    case AlertStyle::standard:
        break;
    }
    return QMessageBox::Information;
}

} // namespace

MessageBoxAlertPresenter::MessageBoxAlertPresenter(QWidget* parent) : parent_(parent) {}

std::unique_ptr<QMessageBox> MessageBoxAlertPresenter::makeMessageBox(const Alert& alert, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(QStringLiteral("Vantorel"));
    box->setIcon(iconFor(alert.style));
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.message);
    box->setInformativeText(alert.informativeText);
    // QMessageBox guesses the informative text's format on its own.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
    for (qsizetype index = 0; index < alert.buttons.size(); ++index) {
        const bool cancels = alert.cancelButton == static_cast<std::size_t>(index);
        // Only the cancel button may take the reject role: Qt would let Escape or the window's
        // close button answer any lone rejecting button, even Quit.
        const QMessageBox::ButtonRole role = index == 0 ? QMessageBox::AcceptRole
                                             : cancels  ? QMessageBox::RejectRole
                                                        : QMessageBox::ActionRole;
        QPushButton* button = box->addButton(alert.buttons[index], role);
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
    const std::size_t last = alert.buttons.isEmpty() ? 0 : static_cast<std::size_t>(alert.buttons.size() - 1);
    const QAbstractButton* clicked = box->clickedButton();
    if (clicked == nullptr || !clicked->property(indexProperty).isValid()) {
        return alert.cancelButton.value_or(last);
    }
    return static_cast<std::size_t>(clicked->property(indexProperty).toLongLong());
}

} // namespace vantorel
