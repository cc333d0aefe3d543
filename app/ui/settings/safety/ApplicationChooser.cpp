/*
 * Runs the chooser dialog and returns its files, unless an answer was set beforehand, which is
 * then handed out once instead. The waiting answer and the last prompt sit in one object for the
 * whole process, without a lock, so calls belong on the GUI thread.
 */
#include "app/ui/settings/safety/ApplicationChooser.h"

#include "app/ui/settings/safety/ApplicationChooserDialog.h"

#include <utility>

namespace vantorel {
namespace {

struct Pending {
    // Separate from `answer`, because an answer of none is valid too and stands for a cancelled
    // chooser.
    bool set = false;
    std::optional<std::vector<std::filesystem::path>> answer;
    QString lastPrompt;
};

Pending& pending() {
    static Pending value;
    return value;
}

} // namespace

std::optional<std::vector<std::filesystem::path>>
ApplicationChooser::chooseApplications(QWidget* parent, const QString& prompt) {
    pending().lastPrompt = prompt;
    if (pending().set) {
        pending().set = false;
        return std::exchange(pending().answer, std::nullopt);
    }
    ApplicationChooserDialog dialog(prompt, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.chosenFiles();
}

void ApplicationChooser::setNextAnswer(std::optional<std::vector<std::filesystem::path>> answer) {
    pending().set = true;
    pending().answer = std::move(answer);
}

bool ApplicationChooser::hasPendingAnswer() {
    return pending().set;
}

QString ApplicationChooser::lastPrompt() {
    return pending().lastPrompt;
}

} // namespace vantorel
