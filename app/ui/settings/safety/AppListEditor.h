#pragma once

#include "app/runtime/AppSettings.h"
#include "app/ui/settings/safety/InstalledApp.h"

#include <QWidget>

#include <optional>
#include <set>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;
class QToolButton;

namespace vantorel {

class Announcer;
class ReceiverController;

// Edits one list of app ids in the controller's settings: a table of the apps, installed ones
// first by name, and buttons to add apps through the application chooser, remove the selected
// ones and, for a list that has defaults, put the defaults back. Every change is one write of
// the whole list; the editor keeps no copy of it.
class AppListEditor final : public QWidget {
    Q_OBJECT

  public:
    using AppList = std::vector<std::string> AppSettings::*;

    // `emptyText` is shown as given while the list is empty.
    AppListEditor(ReceiverController& controller, AppList list,
                  std::optional<std::vector<std::string>> defaults, QString emptyText,
                  QWidget* parent = nullptr);

    // Asks the chooser, then appends each chosen app that is not listed yet, one write each.
    void addApps();
    // Removes every occurrence of the selected ids and clears the selection; one write.
    void removeSelectedApps();
    void restoreDefaults();

    const std::set<std::string>& selection() const { return selection_; }
    // The rows as the table shows them; empty while the empty text shows.
    const std::vector<InstalledApp>& rows() const { return rows_; }
    QListWidget* table() const { return table_; }
    QToolButton* addButton() const { return add_; }
    QToolButton* removeButton() const { return remove_; }
    QPushButton* restoreButton() const { return restore_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    const std::vector<std::string>& storedList() const;
    void write(std::vector<std::string> list);
    // Resolves the list again and rebuilds the table.
    void reload();
    void updateButtons();
    void followSelection();

    ReceiverController& controller_;
    AppList list_;
    std::optional<std::vector<std::string>> defaults_;
    QString emptyText_;
    std::set<std::string> selection_;
    std::vector<std::string> shownList_;
    std::vector<InstalledApp> rows_;
    bool reloading_ = false;
    QListWidget* table_;
    QToolButton* add_;
    QToolButton* remove_;
    QPushButton* restore_;
    Announcer* announcer_;
};

} // namespace vantorel
