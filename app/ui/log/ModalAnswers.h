#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace vantorel {

// The log screen's modal questions. A test answers the next one ahead of time, so it drives
// the real screen without a nested event loop waiting for a click.
class ModalAnswers {
  public:
    // The chosen file, or none when the user cancelled.
    static std::optional<QString> saveFileName(QWidget* parent, const QString& title,
                                               const QString& proposedName, const QString& filter);
    static void showError(QWidget* parent, const QString& message);

    // Test hooks: each answers the next question once.
    static void setNextFileName(std::optional<QString> fileName);
    // The last error shown while the answers are scripted; empty when none was.
    static QString takeLastError();
    static QString lastProposedFileName();
    static void reset();
};

} // namespace vantorel
