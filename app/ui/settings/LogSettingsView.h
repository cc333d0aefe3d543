#pragma once

#include "app/ui/settings/SettingsForm.h"
#include "app/ui/settings/SettingsServices.h"

#include <filesystem>

class QLabel;
class QPushButton;

namespace vantorel {

class ReceiverController;
class SettingsNote;
class Switch;

// The CSV log (on or off, its folder, the last write's problem) and the scan log kept in the
// app, with a way to clear it.
class LogSettingsView final : public SettingsForm {
    Q_OBJECT

  public:
    LogSettingsView(ReceiverController& controller, SettingsServices services, QWidget* parent = nullptr);

    // The folder the CSV log goes to now.
    std::filesystem::path csvFolderPath() const;

    Switch* csvToggle() const { return csv_; }
    QLabel* folderIcon() const { return folderIcon_; }
    QLabel* folderName() const { return folderName_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* revealButton() const { return reveal_; }
    QLabel* errorLine() const { return error_; }
    SettingsNote* fileNameNote() const { return footer_; }
    QLabel* countLabel() const { return count_; }
    QPushButton* clearButton() const { return clear_; }

    void chooseFolder();
    void revealFolder();

  private:
    void render();
    void showLog();

    ReceiverController& controller_;
    SettingsServices services_;
    QFormLayout* first_;
    Switch* csv_;
    QLabel* folderIcon_;
    QLabel* folderName_;
    QPushButton* choose_;
    QPushButton* reveal_;
    QWidget* errorRow_;
    QLabel* errorIcon_;
    QLabel* error_;
    SettingsNote* footer_;
    QLabel* count_;
    QPushButton* clear_;
};

} // namespace vantorel
