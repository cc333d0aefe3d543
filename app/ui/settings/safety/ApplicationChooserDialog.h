#pragma once

#include "app/ui/settings/safety/InstalledApp.h"

#include <QDialog>

#include <QIcon>

#include <filesystem>
#include <set>
#include <vector>

class QDialogButtonBox;
class QLineEdit;
class QListWidget;

namespace vantorel {

// Every installed application by name, several of which may be chosen; a filter narrows the
// list by name or id.
class ApplicationChooserDialog final : public QDialog {
    Q_OBJECT

  public:
    // `prompt` names the accepting button.
    explicit ApplicationChooserDialog(const QString& prompt, QWidget* parent = nullptr);

    // The selected apps' desktop entries, in list order.
    std::vector<std::filesystem::path> chosenFiles() const;

    QLineEdit* filterField() const { return filter_; }
    QListWidget* list() const { return list_; }
    QDialogButtonBox* buttons() const { return buttons_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void applyFilter();
    void rememberChoice();

    std::vector<InstalledApp> apps_;
    std::vector<QIcon> icons_;
    // The apps the list shows, by their place in apps_, in list order; and those chosen, kept
    // while the filter hides them.
    std::vector<std::size_t> shown_;
    std::set<std::size_t> chosen_;
    QLineEdit* filter_;
    QListWidget* list_;
    QDialogButtonBox* buttons_;
};

} // namespace vantorel
