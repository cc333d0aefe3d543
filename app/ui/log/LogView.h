#pragma once

#include "app/runtime/Scheduler.h"
#include "app/ui/log/LogViewModel.h"

#include <QWidget>

#include <memory>
#include <set>

class QComboBox;
class QDateTime;
class QItemSelection;
class QLineEdit;
class QModelIndex;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace vantorel {

class LogTableModel;
class LogTimeTexts;
class ReceiverController;
class TextClipboard;

// The "Log" screen: every recorded scan in a sortable, multi-select table, with a search, a
// result filter, copies of codes, CSV export and clearing.
class LogView final : public QWidget {
    Q_OBJECT

  public:
    LogView(ReceiverController& controller, std::shared_ptr<TextClipboard> clipboard,
            QWidget* parent = nullptr);
    ~LogView() override;

    const LogViewModel& model() const { return model_; }
    QTableView* table() const { return table_; }
    QLineEdit* searchField() const { return search_; }
    QComboBox* filterPicker() const { return filter_; }
    QToolButton* exportButton() const { return export_; }
    QToolButton* clearButton() const { return clear_; }
    // The Time column's texts, kept from one reload to the next.
    const LogTimeTexts& timeTexts() const;
    // True while the log is empty and the "No Scans Yet" page shows instead of the table.
    bool showsEmptyState() const;

    // The ids a context menu on `index` concerns: its row, or the whole selection when the
    // row is part of it; none for empty space.
    std::set<Uuid> contextIds(const QModelIndex& index) const;
    // The table's selection, including entries the filter or the search hides now.
    const std::set<Uuid>& selectedIds() const { return selection_; }
    void copyCodes(const std::set<Uuid>& ids);
    // The copy command: the selection's codes in the log's order.
    void copySelection();
    void exportCSV();
    // Asks first; clears only when the user confirms.
    void requestClear();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void reload();
    // Now, by the controller's clock, in the system's zone.
    QDateTime localNow() const;
    void followTheClock();
    // The Result column takes the width the other columns leave: its texts are the longest.
    void fitResultColumn();
    void updateButtons();
    void showContextMenu(const QPoint& position);
    void sortBy(int column);
    void followSelection(const QItemSelection& selected, const QItemSelection& deselected);

    ReceiverController& controller_;
    std::shared_ptr<TextClipboard> clipboard_;
    LogViewModel model_;
    std::set<Uuid> selection_;
    bool reloading_ = false;
    LogTableModel* tableModel_;
    QLineEdit* search_;
    QComboBox* filter_;
    QToolButton* export_;
    QToolButton* clear_;
    QStackedWidget* pages_;
    QTableView* table_;
    Scheduler::Task dayTick_;
};

} // namespace vantorel
