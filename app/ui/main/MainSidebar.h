#pragma once

#include "app/controller/SidebarItem.h"

#include <QListWidget>

namespace vantorel {

class ReceiverController;

// The main window's list of pages. Follows the controller's selection both ways and always
// keeps one page selected; "Devices" carries the count of connected phones.
class MainSidebar final : public QListWidget {
    Q_OBJECT

  public:
    static constexpr int narrowestColumn = 180;
    static constexpr int idealColumn = 200;
    static constexpr int widestColumn = 260;
    // The badge text of a row, under this role; empty when the row has none.
    static constexpr int badgeRole = Qt::UserRole + 1;

    explicit MainSidebar(ReceiverController& controller, QWidget* parent = nullptr);

    static QString title(SidebarItem item);
    static QString symbol(SidebarItem item);

    QListWidgetItem* row(SidebarItem item) const;
    QString badgeText(SidebarItem item) const;
    QSize sizeHint() const override;

  private:
    void showSelection();
    void showBadge();
    void followSelection();

    ReceiverController& controller_;
};

} // namespace vantorel
