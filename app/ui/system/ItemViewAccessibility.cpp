/*
 * Gives Qt's table, tree and list views an accessible reading of their own: a factory wraps each
 * such view in a table-like object whose children are data cells, headers and a corner. Children
 * are made when first asked for, registered with Qt's accessibility cache and found again by their
 * row and column. Each child works out its current place from the view whenever it is asked, so it
 * follows its item as rows move. Model signals drop stale places, re-sort the known children and
 * send at most one event per event loop turn. Children that lost their place are deleted on a
 * later turn.
 */
#include "app/ui/system/ItemViewAccessibility.h"

#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantorel {
namespace {

// How a view lays out its children, as Qt's views number them in the focus and selection events
// they send: a table has a row of column headers and a column of row headers with a corner where
// they meet, a tree the row of column headers, a list neither.
enum class Layout { table, tree, list };

// A place among the children: row -1 holds the column headers, column -1 the row headers.
struct Place {
    int row = 0;
    int column = 0;
    // cellFor() compares the place a child has now with the one asked for through this.
    bool operator==(const Place&) const = default;
};

// Row in the high 32 bits, column in the low 32. The column goes through quint32 so that a -1 does
// not sign-extend over the row: {2, -1} gives 0x00000002FFFFFFFF and {-1, 2} gives
// 0xFFFFFFFF00000002, two distinct keys.
qint64 keyOf(Place place) {
    return (static_cast<qint64>(place.row) << 32) | static_cast<quint32>(place.column);
}

// Shared by the view and its cells so that both report the same selection mode. Extended selection
// sets both flags, multi selection only the first.
void readSelectionMode(QAccessible::State& state, QAbstractItemView::SelectionMode mode) {
    state.multiSelectable =
        mode == QAbstractItemView::MultiSelection || mode == QAbstractItemView::ExtendedSelection;
    state.extSelectable = mode == QAbstractItemView::ExtendedSelection;
}

class ItemViewAccessible;

// A child of an item view: a model item's cell, a header section, the corner, or the answer to a
// question about a cell that does not exist, which says nothing.
class ItemCellAccessible final : public QAccessibleInterface,
                                 public QAccessibleTableCellInterface,
                                 public QAccessibleActionInterface {
  public:
    // Fixed for the life of the child, and it decides which other member counts: item_ for an
    // item, section_ for the two headers, neither for the corner and none.
    enum class Kind { item, columnHeader, rowHeader, corner, none };

    // Kinds other than item pass an invalid index, and kinds other than the headers pass section
    // 0. ItemViewAccessible::make() and noCell() are the callers.
    ItemCellAccessible(const ItemViewAccessible& table, Kind kind, const QModelIndex& item, int section)
        : table_(table), kind_(kind), item_(item), section_(section) {}

    std::optional<Place> place() const;
    // Empty for headers and the corner even though they have a place, so the table cell answers
    // below treat them like a cell that is gone.
    std::optional<Place> itemPlace() const { return kind_ == Kind::item ? place() : std::nullopt; }

    bool isValid() const override;
    // A cell has no QObject behind it, so Qt's cache can find it only by the id it got when
    // registered.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    bool isSelected() const override;
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override;
    int columnIndex() const override;
    int rowIndex() const override;
    // A data cell counts as one column wide and one row high; headers, the corner and a cell whose
    // item is gone count as 0.
    int columnExtent() const override { return kind_ == Kind::item && isValid() ? 1 : 0; }
    int rowExtent() const override { return kind_ == Kind::item && isValid() ? 1 : 0; }
    QAccessibleInterface* table() const override;

    QStringList actionNames() const override;
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    QHeaderView* header() const;
    QString headerText(QAccessible::Text kind) const;

    // A plain reference is enough because the view's destructor deletes its children, the waiting
    // ones and the shared empty one included, before it goes itself.
    const ItemViewAccessible& table_;
    const Kind kind_;
    // Persistent, so it keeps pointing at the same item when rows are inserted above it or moved,
    // and turns invalid when the item is removed. That is what lets one child object follow its
    // item.
    const QPersistentModelIndex item_;
    // Logical section number of a header. It does not follow a section that moves: the header of
    // section 3 goes on describing whatever section 3 holds.
    const int section_;
};

// Holds the children's ids and a tree's flattened rows as caches behind const methods, which is
// why its state is mutable. Nearly every question passes through model(), which notices a new
// model or root and clears the caches first, so read the model through it and not through the
// view.
class ItemViewAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
  public:
    ItemViewAccessible(QAbstractItemView* view, Layout layout)
        : QAccessibleWidget(view, layout == Layout::table  ? QAccessible::Table
                                  : layout == Layout::tree ? QAccessible::Tree
                                                           : QAccessible::List),
          layout_(layout) {}

    // The hooks go first so that no model signal can reach the caches while the children are being
    // deleted. Children waiting in dying_ are no longer in cells_, so bury() has to run as well.
    ~ItemViewAccessible() override {
        hooks_.reset();
        for (const QAccessible::Id id : std::as_const(cells_)) {
            QAccessible::deleteAccessibleInterface(id);
        }
        bury();
        if (none_ != 0) {
            QAccessible::deleteAccessibleInterface(none_);
        }
    }

    // Null once the widget is gone, and also while its destructor has already run past the item
    // view part, since the cast then fails. Callers have to test it or rely on a model() that was
    // not null.
    QAbstractItemView* view() const { return qobject_cast<QAbstractItemView*>(object()); }
    Layout layout() const { return layout_; }

    bool isValid() const override { return QAccessibleWidget::isValid() && view() != nullptr; }

    // The widget's own state with the selection flags added, so a reader learns from the view
    // itself whether several items can be selected.
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (const QAbstractItemView* shown = view()) {
            readSelectionMode(state, shown->selectionMode());
        }
        return state;
    }

    // A combo box's list sits in a private container; readers find it under the combo box.
    QAccessibleInterface* parent() const override {
        if (const QAbstractItemView* shown = view()) {
            QWidget* holder = shown->parentWidget();
            // Compared by class name because the container's class is private to Qt and cannot be
            // named in a cast.
            if (holder != nullptr && holder->inherits("QComboBoxPrivateContainer") &&
                holder->parentWidget() != nullptr) {
                return QAccessible::queryAccessibleInterface(holder->parentWidget());
            }
        }
        return QAccessibleWidget::parent();
    }

    // Header places count by layout, whether or not the header is shown. With 3 rows and 2 columns
    // a table has (3 + 1) * (2 + 1) = 12 children and a tree (3 + 1) * 2 = 8; a list of 3 rows has
    // 3. Without columns there are none, headers included.
    int childCount() const override {
        const int columns = columnCount();
        return columns == 0 ? 0 : (rowCount() + headerRows()) * (columns + headerColumns());
    }

    // The reverse of indexOf(): children are numbered row by row, headers first. In a table of 2
    // columns the width is 3, so index 5 gives row 5 / 3 - 1 = 0 and column 5 % 3 - 1 = 1.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        const int width = columnCount() + headerColumns();
        return cellFor({index / width - headerRows(), index % width - headerColumns()});
    }

    // Finds the number from the child's present place, so it is right after rows have moved. A
    // child of another view, or one whose item is gone, gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* cell = dynamic_cast<const ItemCellAccessible*>(child);
        if (cell == nullptr || cell->table() != this) {
            return -1;
        }
        const std::optional<Place> place = cell->place();
        return place ? indexOf(*place) : -1;
    }

    // Takes screen coordinates. The viewport is tried first, then the two headers; the corner is
    // not found this way, and empty space gives null.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QAbstractItemView* shown = view();
        if (shown == nullptr || !shown->isVisible()) {
            return nullptr;
        }
        const QPoint point(x, y);
        const QPoint inside = shown->viewport()->mapFromGlobal(point);
        if (shown->viewport()->rect().contains(inside)) {
            // indexAt() gives an invalid index between or below the items, which placeOf() turns
            // into no place.
            const std::optional<Place> place = placeOf(shown->indexAt(inside));
            return place ? cellFor(*place) : nullptr;
        }
        for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
            const QHeaderView* bar = header(orientation);
            if (bar == nullptr || !bar->isVisible() || !bar->rect().contains(bar->mapFromGlobal(point))) {
                continue;
            }
            // The hit test uses the whole header, but logicalIndexAt() expects viewport
            // coordinates, so the point is mapped a second time.
            const QPoint at = bar->viewport()->mapFromGlobal(point);
            // A logical section, as the places are numbered by the model's columns and rows and
            // not by the order the user may have dragged the sections into.
            const int section = bar->logicalIndexAt(orientation == Qt::Horizontal ? at.x() : at.y());
            if (section < 0) {
                return nullptr;
            }
            return orientation == Qt::Horizontal ? cellFor({-1, section}) : cellFor({section, -1});
        }
        return nullptr;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableInterface) {
            // The cast matters: with several base classes the table part sits at another address
            // than the object, and the caller reads the bare pointer as that interface.
            return static_cast<QAccessibleTableInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }

    // Past the end the bridge gets a cell that answers nothing: it would use a null one unchecked.
    QAccessibleInterface* cellAt(int row, int column) const override {
        // The range is tested here because cellFor() also accepts -1 for headers, which are not
        // data cells. A place in range can still have no item, and then falls through to the
        // shared empty cell.
        if (row >= 0 && column >= 0 && row < rowCount() && column < columnCount()) {
            if (QAccessibleInterface* cell = cellFor({row, column})) {
                return cell;
            }
        }
        return noCell();
    }

    // A list shows one column of its model, so it counts as one, or as none when the model lacks
    // that column: with model column 2 and a model of 2 columns the answer is 0.
    int columnCount() const override {
        const QAbstractItemModel* items = model();
        if (items == nullptr) {
            return 0;
        }
        const int columns = items->columnCount(view()->rootIndex());
        if (layout_ == Layout::list) {
            return columns > modelColumn() ? 1 : 0;
        }
        return columns;
    }

    // For a tree this counts the items shown at every level, not only the top one. A list whose
    // model column does not exist has no rows either, to agree with its column count.
    int rowCount() const override {
        const QAbstractItemModel* items = model();
        if (items == nullptr) {
            return 0;
        }
        if (layout_ == Layout::tree) {
            return static_cast<int>(treeRows().size());
        }
        if (layout_ == Layout::list && columnCount() == 0) {
            return 0;
        }
        return items->rowCount(view()->rootIndex());
    }

    // Empty for a list, which has no column headers, and for a column out of range. The range test
    // also makes sure that there is a model to ask.
    QString columnDescription(int column) const override {
        if (column < 0 || column >= columnCount() || layout_ == Layout::list) {
            return {};
        }
        return model()->headerData(column, Qt::Horizontal).toString();
    }

    // Only a table has row headers, so trees and lists answer with nothing.
    QString rowDescription(int row) const override {
        if (row < 0 || row >= rowCount() || layout_ != Layout::table) {
            return {};
        }
        return model()->headerData(row, Qt::Vertical).toString();
    }

    // Counts the cells selectedCells() would return, so the two agree when selected items are not
    // shown. This makes the cell objects as a side effect.
    int selectedCellCount() const override { return static_cast<int>(selectedCells().size()); }

    // The selection model may hold items the view does not show, such as those under a collapsed
    // tree item or in a list's other columns. placeOf() gives these no place and they are left
    // out.
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> cells;
        const QItemSelectionModel* selected = selectionModel();
        if (selected == nullptr) {
            return cells;
        }
        for (const QModelIndex& index : selected->selectedIndexes()) {
            if (const std::optional<Place> place = placeOf(index)) {
                if (QAccessibleInterface* cell = cellFor(*place)) {
                    cells.append(cell);
                }
            }
        }
        return cells;
    }

    int selectedColumnCount() const override { return static_cast<int>(selectedColumns().size()); }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }

    QList<int> selectedColumns() const override {
        QList<int> columns;
        if (layout_ == Layout::list) {
            return columns;
        }
        const QItemSelectionModel* selected = selectionModel();
        if (selected == nullptr) {
            return columns;
        }
        // The selection model names a fully selected column by its index in row 0; only the column
        // number of the place is used.
        for (const QModelIndex& index : selected->selectedColumns()) {
            if (const std::optional<Place> place = placeOf(index)) {
                columns.append(place->column);
            }
        }
        return columns;
    }

    QList<int> selectedRows() const override {
        QList<int> rows;
        const QItemSelectionModel* selected = selectionModel();
        if (selected == nullptr) {
            return rows;
        }
        // The column asked for has to be the one placeOf() accepts. For a list showing model
        // column 2, indexes in column 0 would be given no place and every selected row would be
        // lost.
        for (const QModelIndex& index : selected->selectedRows(firstColumn())) {
            if (const std::optional<Place> place = placeOf(index)) {
                rows.append(place->row);
            }
        }
        return rows;
    }

    // Asked through the item in the first row, so a view without rows answers false. That item
    // also supplies the parent the selection model needs.
    bool isColumnSelected(int column) const override {
        const QModelIndex item = itemAt({0, column});
        const QItemSelectionModel* selected = selectionModel();
        return item.isValid() && selected != nullptr && layout_ != Layout::list &&
               selected->isColumnSelected(item.column(), item.parent());
    }

    // Going through itemAt() turns a tree's flattened row number into a parent and a row under it.
    // Row 2 of the view may be row 1 of an expanded item.
    bool isRowSelected(int row) const override {
        const QModelIndex item = itemAt({row, 0});
        const QItemSelectionModel* selected = selectionModel();
        return item.isValid() && selected != nullptr && selected->isRowSelected(item.row(), item.parent());
    }

    // Refused where the view selects whole columns, since a single selected row would go against
    // that behaviour.
    bool selectRow(int row) override {
        return select(itemAt({row, 0}), QItemSelectionModel::Rows, QAbstractItemView::SelectColumns);
    }
    // Only for tables. Refused where the view selects whole rows.
    bool selectColumn(int column) override {
        return layout_ == Layout::table &&
               select(itemAt({0, column}), QItemSelectionModel::Columns, QAbstractItemView::SelectRows);
    }
    // Unlike selecting, this does not look at the selection behaviour, only at whether the view
    // allows selection at all.
    bool unselectRow(int row) override { return unselect(itemAt({row, 0}), QItemSelectionModel::Rows); }
    bool unselectColumn(int column) override {
        return layout_ == Layout::table && unselect(itemAt({0, column}), QItemSelectionModel::Columns);
    }

    // The views send this after each change, before they name cells in events of their own.
    void modelChange(QAccessibleTableModelChangeEvent*) override { forget(); }

    // The model item at a place among the data cells; none outside them.
    QModelIndex itemAt(Place place) const {
        // rowCount() and columnCount() bring the caches up to date and give 0 without a model, so
        // past this test model() and view() can be used without a null check. Header places, with
        // their -1, are refused as well.
        if (place.row < 0 || place.column < 0 || place.row >= rowCount() || place.column >= columnCount()) {
            return {};
        }
        switch (layout_) {
        case Layout::table:
            return model()->index(place.row, place.column, view()->rootIndex());
        case Layout::list:
            // The place's column is always 0 for a list; the model's column is the one the list
            // shows.
            return model()->index(place.row, modelColumn(), view()->rootIndex());
        case Layout::tree: {
            // treeRows() holds items of column 0, so the asked column is reached as a sibling. The
            // stored index can have turned invalid if its item went before the rows were read
            // again.
            const QModelIndex row = treeRows()[static_cast<std::size_t>(place.row)];
            return row.isValid() ? row.siblingAtColumn(place.column) : QModelIndex();
        }
        }
        return {};
    }

    // Where a model item's cell is among the children; none for an item the view does not show.
    std::optional<Place> placeOf(const QModelIndex& index) const {
        // An index from another model, such as the source behind a proxy, has no place here even
        // if its row and column would fit.
        const QAbstractItemModel* items = model();
        if (!index.isValid() || index.model() != items || index.column() < 0) {
            return std::nullopt;
        }
        if (layout_ == Layout::tree) {
            // Called for its effect: it fills treeRowOf_ again if a change emptied it.
            treeRows();
            // The map is keyed by column 0 alone, so any column of a row is looked up through its
            // first sibling.
            const auto row = treeRowOf_.constFind(index.siblingAtColumn(0));
            if (row == treeRowOf_.cend() || index.column() >= columnCount()) {
                return std::nullopt;
            }
            return Place{row.value(), index.column()};
        }
        // Tables and lists show only the direct children of the root index; deeper items have no
        // place.
        if (index.parent() != view()->rootIndex() || index.row() >= rowCount()) {
            return std::nullopt;
        }
        if (layout_ == Layout::list) {
            return index.column() == modelColumn() ? std::optional<Place>(Place{index.row(), 0})
                                                   : std::nullopt;
        }
        return index.column() < columnCount() ? std::optional<Place>(Place{index.row(), index.column()})
                                              : std::nullopt;
    }

    // The child at a place, made when first asked for; none past the end.
    QAccessibleInterface* cellFor(Place place) const {
        // The hash is a hint and not proof: the key says where a child was when last sorted, so
        // its place is worked out again before it is used.
        const qint64 key = keyOf(place);
        if (const auto known = cells_.constFind(key); known != cells_.cend()) {
            const auto* cell =
                dynamic_cast<ItemCellAccessible*>(QAccessible::accessibleInterface(known.value()));
            if (cell != nullptr && cell->place() == place) {
                return QAccessible::accessibleInterface(known.value());
            }
            // Moved or gone since: settle every known child's place before making a new one.
            sweep();
            // Sorting may have brought another known child to this very place. Using it keeps one
            // object per item instead of making a second.
            if (const auto moved = cells_.constFind(key); moved != cells_.cend()) {
                return QAccessible::accessibleInterface(moved.value());
            }
        }
        // No child is known here, or the known one moved away. make() gives null when the place
        // does not exist, and then nothing is registered.
        std::unique_ptr<ItemCellAccessible> made = make(place);
        if (made == nullptr) {
            return nullptr;
        }
        QAccessibleInterface* cell = made.release(); // Qt's cache owns it from here
        cells_.insert(key, QAccessible::registerAccessibleInterface(cell));
        return cell;
    }

    // Null for a list and for a tree's vertical direction. Callers take null as having no such
    // header, which is how lists and trees skip that part of their work.
    QHeaderView* header(Qt::Orientation orientation) const {
        if (auto* table = qobject_cast<QTableView*>(view())) {
            return orientation == Qt::Horizontal ? table->horizontalHeader() : table->verticalHeader();
        }
        if (auto* tree = qobject_cast<QTreeView*>(view()); tree != nullptr && orientation == Qt::Horizontal) {
            return tree->header();
        }
        return nullptr;
    }

    // Calls model() as well, so the caches follow a new model before the selection is read against
    // them.
    QItemSelectionModel* selectionModel() const {
        QAbstractItemView* shown = view();
        return shown != nullptr && model() != nullptr ? shown->selectionModel() : nullptr;
    }

    // Used by a cell's toggle action. It follows the view's selection behaviour, so in a view that
    // selects rows one cell switches its whole row.
    void toggle(const QModelIndex& item) const {
        QItemSelectionModel* selected = selectionModel();
        if (selected == nullptr || !item.isValid() ||
            view()->selectionMode() == QAbstractItemView::NoSelection) {
            return;
        }
        const QItemSelectionModel::SelectionFlags behaviour = behaviourFlags();
        if (selected->isSelected(item)) {
            selected->select(item, QItemSelectionModel::Deselect | behaviour);
        } else if (view()->selectionMode() == QAbstractItemView::SingleSelection) {
            // Single selection allows one choice, so the earlier one is cleared in the same step.
            // The other modes add to what is selected.
            selected->select(item, QItemSelectionModel::ClearAndSelect | behaviour);
        } else {
            selected->select(item, QItemSelectionModel::Select | behaviour);
        }
    }

  private:
    // Depends on the layout alone: hiding a header must not renumber the children, since the
    // numbers have to match those in the events Qt's views send.
    int headerRows() const { return layout_ == Layout::list ? 0 : 1; }
    int headerColumns() const { return layout_ == Layout::table ? 1 : 0; }
    int modelColumn() const {
        const auto* list = qobject_cast<const QListView*>(view());
        return list != nullptr ? list->modelColumn() : 0;
    }
    // The column that names a row: the shown one for a list, 0 otherwise.
    int firstColumn() const { return layout_ == Layout::list ? modelColumn() : 0; }

    // The reverse of child(). In a table of 2 columns the corner {-1, -1} is 0 and the first cell
    // {0, 0} is (0 + 1) * (2 + 1) + 0 + 1 = 4.
    int indexOf(Place place) const {
        return (place.row + headerRows()) * (columnCount() + headerColumns()) + place.column +
               headerColumns();
    }

    QItemSelectionModel::SelectionFlags behaviourFlags() const {
        switch (view()->selectionBehavior()) {
        case QAbstractItemView::SelectRows:
            return QItemSelectionModel::Rows;
        case QAbstractItemView::SelectColumns:
            return QItemSelectionModel::Columns;
        case QAbstractItemView::SelectItems:
            break;
        }
        // NoUpdate has no bits set, so combining it with the other flags leaves the selection at
        // the single item.
        return QItemSelectionModel::NoUpdate;
    }

    // Selects the whole row or column the item stands in, as `whole` says. False when there is no
    // item, when the view allows no selection or when it has the `refused` behaviour; true once
    // the request has been handed to the selection model.
    bool select(const QModelIndex& item, QItemSelectionModel::SelectionFlag whole,
                QAbstractItemView::SelectionBehavior refused) const {
        QItemSelectionModel* selected = selectionModel();
        if (!item.isValid() || selected == nullptr) {
            return false;
        }
        const QAbstractItemView::SelectionMode mode = view()->selectionMode();
        if (mode == QAbstractItemView::NoSelection || view()->selectionBehavior() == refused) {
            return false;
        }
        const QItemSelectionModel::SelectionFlag how = mode == QAbstractItemView::SingleSelection
                                                           ? QItemSelectionModel::ClearAndSelect
                                                           : QItemSelectionModel::Select;
        selected->select(item, how | whole);
        return true;
    }

    bool unselect(const QModelIndex& item, QItemSelectionModel::SelectionFlag whole) const {
        QItemSelectionModel* selected = selectionModel();
        if (!item.isValid() || selected == nullptr ||
            view()->selectionMode() == QAbstractItemView::NoSelection) {
            return false;
        }
        selected->select(item, QItemSelectionModel::Deselect | whole);
        return true;
    }

    // The only place where header, corner and item children are built. Just the corner is checked
    // against the layout; callers ask for a header place only where the layout has that header.
    // Null means there is nothing at the place.
    std::unique_ptr<ItemCellAccessible> make(Place place) const {
        using Kind = ItemCellAccessible::Kind;
        if (place.row == -1 && place.column == -1) {
            return layout_ == Layout::table
                       ? std::make_unique<ItemCellAccessible>(*this, Kind::corner, QModelIndex(), 0)
                       : nullptr;
        }
        if (place.row == -1) {
            return place.column < columnCount() ? std::make_unique<ItemCellAccessible>(
                                                      *this, Kind::columnHeader, QModelIndex(), place.column)
                                                : nullptr;
        }
        if (place.column == -1) {
            return place.row < rowCount() ? std::make_unique<ItemCellAccessible>(*this, Kind::rowHeader,
                                                                                 QModelIndex(), place.row)
                                          : nullptr;
        }
        const QModelIndex item = itemAt(place);
        return item.isValid() ? std::make_unique<ItemCellAccessible>(*this, Kind::item, item, 0) : nullptr;
    }

    // One empty cell serves every question past the end. It is made at the first such question,
    // and an id of 0 means that it does not exist yet.
    QAccessibleInterface* noCell() const {
        if (none_ == 0) {
            none_ = QAccessible::registerAccessibleInterface(
                std::make_unique<ItemCellAccessible>(*this, ItemCellAccessible::Kind::none, QModelIndex(), 0)
                    .release());
        }
        return QAccessible::accessibleInterface(none_);
    }

    // The view's model, followed when the view is given another one or shows another root.
    QAbstractItemModel* model() const {
        // Run at nearly every question, since the view may have been given another model or root
        // without any signal reaching this object.
        const QAbstractItemView* shown = view();
        QAbstractItemModel* items = shown != nullptr ? shown->model() : nullptr;
        if (items != model_) {
            // Both are stored before follow() and forget(), which lead back into this method while
            // the children's places are worked out. With the old values still there it would start
            // over each time.
            model_ = items;
            root_ = shown != nullptr ? shown->rootIndex() : QModelIndex();
            follow(items);
            forget();
        } else if (shown != nullptr && QModelIndex(root_) != shown->rootIndex()) {
            root_ = shown->rootIndex();
            forget();
        }
        return items;
    }

    // Tells readers of every change of the rows or columns: a cell that goes before it goes, a cell
    // that came once it is there.
    void follow(QAbstractItemModel* items) const {
        // Replacing the receiver deletes the old one, and with it the connections to the model
        // followed before.
        hooks_ = std::make_unique<QObject>();
        if (items == nullptr) {
            return;
        }
        using Model = QAbstractItemModel;
        QObject* hooks = hooks_.get();
        // Rows and columns alike, each named by its first item.
        const auto watch = [&](auto aboutToBeRemoved, auto removed, auto inserted, auto aboutToBeMoved,
                               auto moved,
                               QModelIndex (ItemViewAccessible::*first)(const QModelIndex&, int) const) {
            // The item is still in the model here, so it has a place and can be named. After the
            // removal it would have none.
            QObject::connect(items, aboutToBeRemoved, hooks,
                             [this, first](const QModelIndex& parent, int from, int) {
                                 going((this->*first)(parent, from));
                             });
            QObject::connect(items, removed, hooks, [this] { forget(); });
            // The caches are dropped first, as the new item has a place only once the rows have
            // been read again.
            QObject::connect(items, inserted, hooks, [this, first](const QModelIndex& parent, int from, int) {
                forget();
                came((this->*first)(parent, from));
            });
            QObject::connect(
                items, aboutToBeMoved, hooks,
                [this, first](const QModelIndex& parent, int from) { moving((this->*first)(parent, from)); });
            // Written with `this->` because the parameter of the same name, a signal, hides the
            // method here.
            QObject::connect(items, moved, hooks, [this] { this->moved(); });
        };
        watch(&Model::rowsAboutToBeRemoved, &Model::rowsRemoved, &Model::rowsInserted,
              &Model::rowsAboutToBeMoved, &Model::rowsMoved, &ItemViewAccessible::rowItem);
        watch(&Model::columnsAboutToBeRemoved, &Model::columnsRemoved, &Model::columnsInserted,
              &Model::columnsAboutToBeMoved, &Model::columnsMoved, &ItemViewAccessible::columnItem);
        // A reset or a new layout concerns the whole view, so the first cell stands for it. An
        // empty view has no such cell and nothing is sent.
        QObject::connect(items, &Model::modelAboutToBeReset, hooks, [this] { going(itemAt({0, 0})); });
        QObject::connect(items, &Model::modelReset, hooks, [this] {
            forget();
            came(itemAt({0, 0}));
        });
        QObject::connect(items, &Model::layoutAboutToBeChanged, hooks, [this] { moving(itemAt({0, 0})); });
        QObject::connect(items, &Model::layoutChanged, hooks, [this] { moved(); });
        if (auto* tree = qobject_cast<QTreeView*>(view())) {
            // The children of an expanded item become rows only once the flattened list is read
            // again, so forget() comes before naming the first of them.
            QObject::connect(tree, &QTreeView::expanded, hooks, [this](const QModelIndex& parent) {
                forget();
                came(rowItem(parent, 0));
            });
            // Told after the rows went: named from the rows known before.
            QObject::connect(tree, &QTreeView::collapsed, hooks, [this](const QModelIndex& parent) {
                going(rowItem(parent, 0));
                forget();
            });
        }
    }

    // Uses the column placeOf() accepts, so that a list showing a column other than 0 still has
    // its rows announced.
    QModelIndex rowItem(const QModelIndex& parent, int row) const {
        const QAbstractItemModel* items = model();
        return items != nullptr ? items->index(row, firstColumn(), parent) : QModelIndex();
    }
    // A column is named by its item in row 0. With no rows, or for a column a list does not show,
    // that gives no place and no event follows.
    QModelIndex columnItem(const QModelIndex& parent, int column) const {
        const QAbstractItemModel* items = model();
        return items != nullptr ? items->index(0, column, parent) : QModelIndex();
    }

    void going(const QModelIndex& item) const { announce(item, QAccessible::ObjectDestroyed); }
    void came(const QModelIndex& item) const { announce(item, QAccessible::ObjectCreated); }
    // Keeps the item in a persistent index, which the model updates during the move, so that
    // moved() can name it at its new place.
    void moving(const QModelIndex& item) const {
        moving_ = item;
        going(item);
    }
    void moved() const {
        forget();
        // Emptied while it is used, so a later move cannot announce an old item. If the item did
        // not survive the change, its index is invalid and nothing is sent.
        came(std::exchange(moving_, QPersistentModelIndex()));
    }

    // Qt 6.4's bridge tells a child's coming and going as a change of its parent's children, the
    // one word of it that readers act on: they read the counts again. One a turn of the event loop
    // is enough; a list filled row by row would send one a row, and a reset two.
    void announce(const QModelIndex& item, QAccessible::Event what) const {
        // With no reader listening this ends before a cell is made, so changes to a long model
        // cost no cell objects.
        if (told_ || !QAccessible::isActive()) {
            return;
        }
        const std::optional<Place> place = placeOf(item);
        QAccessibleInterface* cell = place ? cellFor(*place) : nullptr;
        if (cell == nullptr) {
            return;
        }
        // Set only once a cell has been found, so a change that cannot be named does not use up
        // this turn's event. Set before sending, so that a change during the sending adds none. In
        // a move, going() sends and the came() that follows in the same turn stops at the test
        // above.
        told_ = true;
        QTimer::singleShot(0, &nextTurn_, [this] { told_ = false; });
        QAccessibleEvent event(cell, what);
        QAccessible::updateAccessibility(&event);
    }

    // After a change: children of items that went are let go, the others keep their objects at
    // their new places.
    void forget() const {
        // Has to come before the sweep, which asks each child for its place. With the flag still
        // set, a tree's children would be sorted by the rows of before the change.
        treeKnown_ = false;
        sweep();
    }

    // A child let go may be in the middle of answering (asking for its place can bring the news
    // of the change), so it is deleted once the event loop is back.
    void sweep() const {
        // A batch still waiting has its timer running, and this sweep's children join it. Only the
        // first sweep after a burial starts a timer.
        const bool waiting = !dying_.empty();
        // Emptied before the loop because place() can lead through model() back into this method;
        // the inner call then finds nothing to sort.
        const QHash<qint64, QAccessible::Id> known = std::exchange(cells_, {});
        QHash<qint64, QAccessible::Id> kept;
        for (auto cell = known.cbegin(); cell != known.cend(); ++cell) {
            const auto* child =
                dynamic_cast<ItemCellAccessible*>(QAccessible::accessibleInterface(cell.value()));
            const std::optional<Place> place = child != nullptr ? child->place() : std::nullopt;
            // Two children can have the same place: if an item moved to a place whose key is not
            // known yet, cellFor() makes a new child there before the old one is sorted. The first
            // one met is kept and the other is let go.
            if (!place || kept.contains(keyOf(*place))) {
                dying_.push_back(cell.value());
                continue;
            }
            kept.insert(keyOf(*place), cell.value());
        }
        cells_ = std::move(kept);
        if (!waiting && !dying_.empty()) {
            QTimer::singleShot(0, &nextTurn_, [this] { bury(); });
        }
    }

    void bury() const {
        // The list is emptied before the deletions, so the next sweep sees nothing waiting and
        // starts a timer of its own.
        for (const QAccessible::Id id : std::exchange(dying_, {})) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    // A tree's rows are the items it shows, in order: those under expanded items, not hidden.
    const std::vector<QPersistentModelIndex>& treeRows() const {
        // Returns a reference to a list that is refilled in place: do not hold it across a change
        // or a call of forget().
        if (treeKnown_) {
            return treeRows_;
        }
        treeKnown_ = true;
        treeRows_.clear();
        treeRowOf_.clear();
        const auto* tree = qobject_cast<const QTreeView*>(view());
        // Read straight from the member, because the callers have been through model() just before
        // and calling it here could lead back into this method.
        const QAbstractItemModel* items = model_;
        if (tree == nullptr || items == nullptr) {
            return treeRows_;
        }
        // A walk in depth with its own stack, each entry holding a parent and the next row to look
        // at under it. With A expanded over A1 and A2, and B after it, the rows are A = 0, A1 = 1,
        // A2 = 2, B = 3.
        std::vector<std::pair<QModelIndex, int>> open{{tree->rootIndex(), 0}};
        while (!open.empty()) {
            auto& [parent, next] = open.back();
            if (next >= items->rowCount(parent)) {
                open.pop_back();
                continue;
            }
            // Advanced before a child is pushed: `next` refers into the stack, and emplace_back()
            // may move its entries and leave the reference dangling.
            const int row = next++;
            // A hidden row takes everything below it along, as its children are never pushed.
            if (tree->isRowHidden(row, parent)) {
                continue;
            }
            const QModelIndex item = items->index(row, 0, parent);
            // The size before the append is the number of the row being added.
            treeRowOf_.insert(item, static_cast<int>(treeRows_.size()));
            treeRows_.emplace_back(item);
            if (tree->isExpanded(item)) {
                open.emplace_back(item, 0);
            }
        }
        return treeRows_;
    }

    const Layout layout_;
    // Turns null by itself when the model is destroyed, so a deleted model is never followed
    // through this pointer.
    mutable QPointer<QAbstractItemModel> model_;
    mutable QPersistentModelIndex root_;
    mutable std::unique_ptr<QObject> hooks_; // the model's signals reach this while it lives
    // Ids and not pointers: looking an id up in Qt's cache gives null for an object no longer
    // there.
    mutable QHash<qint64, QAccessible::Id> cells_;
    mutable std::vector<QAccessible::Id> dying_;
    mutable QObject nextTurn_; // what waits for the event loop goes with it
    mutable QAccessible::Id none_ = 0;
    // Set only between a move's or layout change's first signal and its second.
    mutable QPersistentModelIndex moving_;
    mutable bool told_ = false;
    mutable bool treeKnown_ = false;
    mutable std::vector<QPersistentModelIndex> treeRows_;
    // Keyed by plain indexes, which a change of the model makes stale, so it is good only while
    // treeKnown_ is true.
    mutable QHash<QModelIndex, int> treeRowOf_;
};

// Worked out at each call and not stored. A header of section 4 loses its place when the model
// shrinks to 4 columns and has it again when a fifth returns.
std::optional<Place> ItemCellAccessible::place() const {
    switch (kind_) {
    case Kind::item:
        return table_.placeOf(item_);
    case Kind::columnHeader:
        return section_ < table_.columnCount() ? std::optional<Place>(Place{-1, section_}) : std::nullopt;
    case Kind::rowHeader:
        return section_ < table_.rowCount() ? std::optional<Place>(Place{section_, -1}) : std::nullopt;
    case Kind::corner:
        return Place{-1, -1};
    case Kind::none:
        break;
    }
    return std::nullopt;
}

// The view is asked as well because the corner has a place at all times. The empty cell has none
// and so is never valid.
bool ItemCellAccessible::isValid() const {
    return table_.isValid() && place().has_value();
}

QWindow* ItemCellAccessible::window() const {
    const QAbstractItemView* view = table_.view();
    // The native window belongs to the top-level widget; it is null until that widget has been
    // given one.
    return view != nullptr ? view->window()->windowHandle() : nullptr;
}

QAccessibleInterface* ItemCellAccessible::parent() const {
    // The view makes its children in const methods and hands them a const reference, while Qt's
    // interface wants a plain pointer.
    return const_cast<ItemViewAccessible*>(&table_);
}

QAccessibleInterface* ItemCellAccessible::table() const {
    return const_cast<ItemViewAccessible*>(&table_);
}

// Gives the horizontal header for the corner too; rect(), the caller, turns the corner away
// itself.
QHeaderView* ItemCellAccessible::header() const {
    return table_.header(kind_ == Kind::rowHeader ? Qt::Vertical : Qt::Horizontal);
}

QString ItemCellAccessible::text(QAccessible::Text kind) const {
    if (!isValid()) {
        return {};
    }
    if (kind_ == Kind::columnHeader || kind_ == Kind::rowHeader) {
        return headerText(kind);
    }
    if (kind_ != Kind::item) {
        return {};
    }
    switch (kind) {
    case QAccessible::Name:
        // The text a model offers for readers goes before the displayed one, which serves when
        // that is empty.
        if (const QString name = item_.data(Qt::AccessibleTextRole).toString(); !name.isEmpty()) {
            return name;
        }
        return item_.data(Qt::DisplayRole).toString();
    case QAccessible::Description:
        return item_.data(Qt::AccessibleDescriptionRole).toString();
    default:
        return {};
    }
}

QString ItemCellAccessible::headerText(QAccessible::Text kind) const {
    // Used without a null check on the view, since text() has tested isValid() before coming here.
    // Call it only from there.
    const QAbstractItemModel* items = table_.view()->model();
    if (items == nullptr) {
        return {};
    }
    const Qt::Orientation orientation = kind_ == Kind::rowHeader ? Qt::Vertical : Qt::Horizontal;
    switch (kind) {
    case QAccessible::Name:
        if (const QString name = items->headerData(section_, orientation, Qt::AccessibleTextRole).toString();
            !name.isEmpty()) {
            return name;
        }
        return items->headerData(section_, orientation, Qt::DisplayRole).toString();
    case QAccessible::Description:
        return items->headerData(section_, orientation, Qt::AccessibleDescriptionRole).toString();
    default:
        return {};
    }
}

// In screen coordinates. Empty for a child that is gone, for a view or header that is not visible,
// and for the corner.
QRect ItemCellAccessible::rect() const {
    const QAbstractItemView* view = table_.view();
    if (!isValid() || view == nullptr || !view->isVisible()) {
        return {};
    }
    if (kind_ == Kind::item) {
        const QRect area = view->visualRect(item_);
        return area.isValid() ? QRect(view->viewport()->mapToGlobal(area.topLeft()), area.size()) : QRect();
    }
    const QHeaderView* bar = header();
    if (bar == nullptr || !bar->isVisible() || kind_ == Kind::corner) {
        return {};
    }
    // Relative to the header's viewport, scrolling included: in a left-to-right header scrolled by
    // 30, a section that starts at 100 gives 70.
    const int at = bar->sectionViewportPosition(section_);
    const int size = bar->sectionSize(section_);
    return bar->orientation() == Qt::Horizontal
               ? QRect(bar->viewport()->mapToGlobal(QPoint(at, 0)), QSize(size, bar->height()))
               : QRect(bar->viewport()->mapToGlobal(QPoint(0, at)), QSize(bar->width(), size));
}

QAccessible::Role ItemCellAccessible::role() const {
    switch (kind_) {
    case Kind::columnHeader:
        return QAccessible::ColumnHeader;
    case Kind::rowHeader:
        return QAccessible::RowHeader;
    case Kind::corner:
        return QAccessible::Pane;
    case Kind::item:
    case Kind::none:
        break;
    }
    // Data cells take their role from the view's layout, and so does the empty cell, which then
    // looks like its neighbours to a caller that asks.
    switch (table_.layout()) {
    case Layout::tree:
        return QAccessible::TreeItem;
    case Layout::list:
        return QAccessible::ListItem;
    case Layout::table:
        break;
    }
    return QAccessible::Cell;
}

QAccessible::State ItemCellAccessible::state() const {
    QAccessible::State state;
    const QAbstractItemView* view = table_.view();
    if (!isValid() || view == nullptr) {
        // A child that is gone reports this one flag; the rest would need an item.
        state.invisible = true;
        return state;
    }
    if (kind_ != Kind::item) {
        const auto shown = [this](Qt::Orientation orientation) {
            const QHeaderView* bar = table_.header(orientation);
            return bar != nullptr && bar->isVisible();
        };
        // The corner exists on screen only where both headers meet, so hiding either one hides it.
        state.invisible = kind_ == Kind::corner
                              ? !(shown(Qt::Horizontal) && shown(Qt::Vertical))
                              : !shown(kind_ == Kind::rowHeader ? Qt::Vertical : Qt::Horizontal);
        return state;
    }
    // An item scrolled out of the viewport counts as invisible although its child stays valid.
    state.invisible = !view->isVisible() || !view->viewport()->rect().intersects(view->visualRect(item_));
    const Qt::ItemFlags flags = item_.flags();
    state.disabled = !flags.testFlag(Qt::ItemIsEnabled);
    // An item that cannot be selected, or any item in a view without selection, is reported as
    // neither selectable nor focusable.
    if (flags.testFlag(Qt::ItemIsSelectable) && view->selectionMode() != QAbstractItemView::NoSelection) {
        state.selectable = true;
        state.focusable = true;
        readSelectionMode(state, view->selectionMode());
    }
    state.selected = isSelected();
    // Follows the view's current item, whether or not the view has the keyboard focus.
    state.focused = view->currentIndex() == item_;
    const QVariant checked = item_.data(Qt::CheckStateRole);
    // Needs both the flag and a value: many items have the flag by default but no check box.
    state.checkable = flags.testFlag(Qt::ItemIsUserCheckable) && checked.isValid();
    state.checked = checked.isValid() && checked.toInt() == Qt::Checked;
    // Only the first column of a tree carries the expanding, so the other cells of a row leave
    // these flags unset. An item without children is not collapsed either.
    if (const auto* tree = qobject_cast<const QTreeView*>(view); tree != nullptr && item_.column() == 0) {
        state.expandable = item_.model()->hasChildren(item_);
        state.expanded = tree->isExpanded(item_);
        state.collapsed = state.expandable && !state.expanded;
    }
    return state;
}

void* ItemCellAccessible::interface_cast(QAccessible::InterfaceType type) {
    // The empty cell offers the table cell interface too, since cellAt() hands it out where a data
    // cell is expected. Headers and the corner do not have it.
    if (type == QAccessible::TableCellInterface && (kind_ == Kind::item || kind_ == Kind::none)) {
        return static_cast<QAccessibleTableCellInterface*>(this);
    }
    if (type == QAccessible::ActionInterface && kind_ == Kind::item) {
        return static_cast<QAccessibleActionInterface*>(this);
    }
    return nullptr;
}

bool ItemCellAccessible::isSelected() const {
    const QItemSelectionModel* selected = table_.selectionModel();
    return kind_ == Kind::item && isValid() && selected != nullptr && selected->isSelected(item_);
}

QList<QAccessibleInterface*> ItemCellAccessible::columnHeaderCells() const {
    const std::optional<Place> at = itemPlace();
    // A list has no header places, and asking cellFor() for one would make a header the view does
    // not have, so the layout is tested first.
    QAccessibleInterface* cell =
        at && table_.layout() != Layout::list ? table_.cellFor({-1, at->column}) : nullptr;
    return cell != nullptr ? QList<QAccessibleInterface*>{cell} : QList<QAccessibleInterface*>{};
}

QList<QAccessibleInterface*> ItemCellAccessible::rowHeaderCells() const {
    const std::optional<Place> at = itemPlace();
    // Only tables have row headers; for a tree, place {row, -1} must not be asked for.
    QAccessibleInterface* cell =
        at && table_.layout() == Layout::table ? table_.cellFor({at->row, -1}) : nullptr;
    return cell != nullptr ? QList<QAccessibleInterface*>{cell} : QList<QAccessibleInterface*>{};
}

// Counted among the data cells, without the header column. A header, the corner or a cell whose
// item is gone gives -1.
int ItemCellAccessible::columnIndex() const {
    const std::optional<Place> at = itemPlace();
    return at ? at->column : -1;
}

int ItemCellAccessible::rowIndex() const {
    const std::optional<Place> at = itemPlace();
    return at ? at->row : -1;
}

// A header's index is invalid and has no flags, so it offers no action either.
QStringList ItemCellAccessible::actionNames() const {
    const QAbstractItemView* view = table_.view();
    if (!isValid() || view == nullptr || view->selectionMode() == QAbstractItemView::NoSelection ||
        !item_.flags().testFlag(Qt::ItemIsSelectable)) {
        return {};
    }
    return {toggleAction()};
}

void ItemCellAccessible::doAction(const QString& name) {
    // The names are worked out again because the item may have gone or become unselectable since
    // the reader listed them.
    if (name == toggleAction() && actionNames().contains(name)) {
        table_.toggle(item_);
    }
}

// Item views of every kind the app shows, combo boxes' lists and the file dialogs' included;
// header views and other item views keep Qt's reading.
QAccessibleInterface* itemViewAccessible(const QString&, QObject* object) {
    // The class name is ignored and the type is tested instead, so subclasses are covered as well.
    // Null passes the object on to the next factory; a returned object belongs to Qt.
    auto* view = qobject_cast<QAbstractItemView*>(object);
    if (view == nullptr) {
        return nullptr;
    }
    if (qobject_cast<QTableView*>(view) != nullptr) {
        return new ItemViewAccessible(view, Layout::table);
    }
    if (qobject_cast<QTreeView*>(view) != nullptr) {
        return new ItemViewAccessible(view, Layout::tree);
    }
    if (qobject_cast<QListView*>(view) != nullptr) {
        return new ItemViewAccessible(view, Layout::list);
    }
    return nullptr;
}

} // namespace

ItemViewAccessibility::ItemViewAccessibility() {
    // Asked before the factory the application installed, so this reading wins.
    QAccessible::installFactory(itemViewAccessible);
}

// Ends this reading for views asked about later; the objects already made stay in Qt's cache until
// their views go.
ItemViewAccessibility::~ItemViewAccessibility() {
    QAccessible::removeFactory(itemViewAccessible);
}

} // namespace vantorel
