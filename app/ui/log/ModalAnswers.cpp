/*
 * Answers the log screen's modal questions either with a real dialog or from a process-wide
 * script. setNextFileName() must run before the question it answers; saveFileName() uses that
 * answer up, while showError() goes on recording instead of opening a box until reset().
 */
#include "app/ui/log/ModalAnswers.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <utility>

namespace vantorel {
namespace {

struct Script {
    bool fileNameScripted = false;
    QString fileName; // empty: the user cancels
    bool scripted = false;
    QString lastError;
    QString lastProposed;
};

Script& script() {
    static Script state;
    return state;
}

} // namespace

std::optional<QString> ModalAnswers::saveFileName(QWidget* parent, const QString& title,
                                                  const QString& proposedName, const QString& filter) {
    script().lastProposed = proposedName;
    if (script().fileNameScripted) {
        // Cleared even when the answer is a cancel, so the next call opens the dialog unless a new
        // answer is set.
        script().fileNameScripted = false;
        if (script().fileName.isEmpty()) {
            return std::nullopt;
        }
        return std::exchange(script().fileName, QString());
    }
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(filter);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().constFirst();
}

void ModalAnswers::showError(QWidget* parent, const QString& message) {
    if (script().scripted) {
        script().lastError = message;
        return;
    }
    QMessageBox box(QMessageBox::Warning, QString(), message, QMessageBox::Ok, parent);
    // Keeps Qt from reading markup in the message as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ModalAnswers::setNextFileName(std::optional<QString> fileName) {
    script().scripted = true;
    script().fileNameScripted = true;
    // No name and an empty name both become the cancel answer.
    script().fileName = fileName.value_or(QString());
}

// Reading clears it, so a second call returns an empty string unless another error was recorded.
QString ModalAnswers::takeLastError() {
    return std::exchange(script().lastError, QString());
}

QString ModalAnswers::lastProposedFileName() {
    return script().lastProposed;
}

void ModalAnswers::reset() {
    script() = Script{};
}

} // namespace vantorel
