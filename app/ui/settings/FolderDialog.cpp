/*
 * Asks for a folder with a modal dialog, or hands out an answer stored beforehand. The stored
 * answer and the last start folder live in one static object shared by the whole process, so they
 * carry over from one call to the next.
 */
#include "app/ui/settings/FolderDialog.h"

#include <QFileDialog>

namespace vantorel {
namespace {

struct Pending {
    // Kept apart from the answer because an empty answer is valid and means cancelled.
    bool set = false;
    std::optional<QString> answer;
    QString lastStart;
};

Pending& pending() {
    static Pending value;
    return value;
}

} // namespace

std::optional<QString> FolderDialog::chooseFolder(QWidget* parent, const QString& startFolder,
                                                  const QString& prompt) {
    pending().lastStart = startFolder;
    if (pending().set) {
        // An answer serves one call; the next one opens a dialog again.
        pending().set = false;
        return std::exchange(pending().answer, std::nullopt);
    }
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(startFolder);
    dialog.setLabelText(QFileDialog::Accept, prompt);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // The window manager may leave no window active once the dialog goes; the keyboard and a
    // reader belong back in the window that asked.
    if (parent != nullptr && parent->window()->isVisible()) {
        parent->window()->raise();
        parent->window()->activateWindow();
    }
    if (!chosen) {
        return std::nullopt;
    }
    // The dialog object outlives exec(), so its selection can still be read here.
    return dialog.selectedFiles().constFirst();
}

// Answers do not queue: a second one set before a chooser runs replaces the first.
void FolderDialog::setNextAnswer(std::optional<QString> answer) {
    pending().set = true;
    pending().answer = std::move(answer);
}

bool FolderDialog::hasPendingAnswer() {
    return pending().set;
}

QString FolderDialog::lastStartFolder() {
    return pending().lastStart;
}

} // namespace vantorel
