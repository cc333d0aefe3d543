#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <vector>

class QWidget;

namespace vantorel {

// The application chooser. A test answers the next call ahead of time, so it never waits in a
// nested event loop.
class ApplicationChooser {
  public:
    ApplicationChooser() = delete;

    // The desktop entries of the chosen apps in the order chosen; none when the user cancels.
    // `prompt` names the accepting button.
    static std::optional<std::vector<std::filesystem::path>> chooseApplications(QWidget* parent,
                                                                                const QString& prompt);

    // The next chooseApplications returns `answer` (none: as if cancelled) without showing
    // anything.
    static void setNextAnswer(std::optional<std::vector<std::filesystem::path>> answer);
    static bool hasPendingAnswer();
    // The prompt of the last chooser asked for.
    static QString lastPrompt();
};

} // namespace vantorel
