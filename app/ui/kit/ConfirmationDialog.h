#pragma once

#include <QString>

#include <memory>

class QMessageBox;
class QWidget;

namespace vantorel {

// A question with one destructive action and Cancel. A test answers the next one ahead of
// time, so it never waits in a nested event loop.
class ConfirmationDialog {
  public:
    ConfirmationDialog() = delete;

    // True when the user chose `action`; Cancel, Escape and closing answer false.
    static bool confirm(QWidget* parent, const QString& title, const QString& message, const QString& action);

    // The question as `confirm` asks it, not yet shown; `action` has the destructive role.
    static std::unique_ptr<QMessageBox> makeBox(QWidget* parent, const QString& title, const QString& message,
                                                const QString& action);

    static void setNextAnswer(bool confirmed);
    static bool hasPendingAnswer();
    // The title of the last question asked.
    static QString lastTitle();
};

} // namespace vantorel
