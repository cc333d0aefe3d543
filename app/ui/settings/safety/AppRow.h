#pragma once

#include "app/ui/settings/safety/InstalledApp.h"

#include <QWidget>

class QLabel;

namespace vantorel {

class ElidedLabel;

// One app of a list: its icon, name and id when installed; a dashed placeholder, the id and
// "Not installed" when not.
class AppRow final : public QWidget {
    Q_OBJECT

  public:
    explicit AppRow(InstalledApp app, QWidget* parent = nullptr);

    const InstalledApp& app() const { return app_; }
    // On a selected row the texts and the placeholder take the selection's text colour.
    void setEmphasized(bool emphasized);

    // What the row says, for accessibility: its parts in order.
    QString summary() const;

    QLabel* nameLabel() const { return name_; }
    QLabel* statusLabel() const { return status_; }

  private:
    void applyColours();

    InstalledApp app_;
    bool emphasized_ = false;
    QLabel* icon_;
    QLabel* name_ = nullptr;
    ElidedLabel* identifier_;
    QLabel* status_ = nullptr;
};

} // namespace vantorel
