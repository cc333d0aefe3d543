#include "app/ui/kit/ConfirmationDialog.h"

#include "app/ui/kit/PlainText.h"

#include <QMessageBox>
#include <QPushButton>

#include <optional>

namespace vantorel {
namespace {

struct Pending {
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
    pending().lastTitle = title;
    if (pending().answer) {
        return std::exchange(pending().answer, std::nullopt).value();
    }
    QMessageBox box(parent);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(title);
    setPlainTexts(box, title, message);
    QPushButton* destructive = box.addButton(action, QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == destructive;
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
