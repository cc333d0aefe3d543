#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace vantorel {

// The folder chooser. A test answers the next call ahead of time, so it never waits in a
// nested event loop.
class FolderDialog {
  public:
    FolderDialog() = delete;

    // The chosen folder's path; none when the user cancels. New folders may be made.
    static std::optional<QString> chooseFolder(QWidget* parent, const QString& startFolder,
                                               const QString& prompt);

    // The next chooseFolder returns `answer` (none: as if cancelled) without showing anything.
    static void setNextAnswer(std::optional<QString> answer);
    // Whether an answer set ahead is still waiting; the last folder a chooser started in.
    static bool hasPendingAnswer();
    static QString lastStartFolder();
};

} // namespace vantorel
