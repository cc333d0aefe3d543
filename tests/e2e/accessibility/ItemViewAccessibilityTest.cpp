// Item views as assistive technology reads them with the app's own reading installed: every
// question by row, column or child number past the end answers nothing, asked the way the bus
// bridge of Qt 6.4 asks it (it uses the cell it gets back unchecked); in range a reader gets the
// rows, headers, cells and selection; and a reader that kept its counts from before a list shrank
// gets nothing for the rows that went.

#include "app/ui/system/ItemViewAccessibility.h"
#include "app/ui/system/WindowAccessibility.h"

#include <QAbstractTableModel>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QListView>
#include <QListWidget>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>

namespace vantorel {
namespace {

// Rows of letters that trust their caller, as the app's models do: a question about a row or a
// section that is not there is a fault of the reading.
class TrustingModel final : public QAbstractTableModel {
  public:
    TrustingModel(int rows, int columns) : rows_(rows), columns_(columns) {}

    // A valid parent is a cell of this flat table, and cells hold no rows of their own, so only
    // the invalid root index gets the count.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : columns_; }

    QVariant data(const QModelIndex& index, int role) const override {
        // Only the upper bounds are compared, because a valid index has no negative row or column.
        // An index kept from before a removal can still be valid and yet point past rows_.
        if (!index.isValid() || index.row() >= rows_ || index.column() >= columns_) {
            // ADD_FAILURE marks the test as failed but lets it run on, so one run shows each stray
            // question and not just the first.
            ADD_FAILURE() << "asked for the data of a cell that is not there: " << index.row() << ","
                          << index.column();
            return {};
        }
        return role == Qt::DisplayRole ? QVariant(text(index.row(), index.column())) : QVariant();
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        // The bound depends on the direction: with 3 rows and 4 columns, section 3 is fine across
        // the top and a failure down the side.
        if (section < 0 || section >= (orientation == Qt::Horizontal ? columns_ : rows_)) {
            ADD_FAILURE() << "asked for the header of a section that is not there: " << section;
            return {};
        }
        if (role != Qt::DisplayRole) {
            return {};
        }
        // Letters run across and numbers from 1 run down: column 1 reads "B" and row 2 reads "3".
        return orientation == Qt::Horizontal ? QString(QChar(u'A' + section)) : QString::number(section + 1);
    }

    // The column gives the letter and the row the number, so row 2, column 3 is "d2". Being
    // static, it lets a test work out the expected text without a model at hand.
    static QString text(int row, int column) { return QString(QChar(u'a' + column)) + QString::number(row); }

    void removeLast(int count) {
        // The range is inclusive and must be announced before rows_ changes. With 3 rows and a
        // count of 2 it names rows 1 to 2. The count has to lie between 1 and rows_.
        beginRemoveRows({}, rows_ - count, rows_ - 1);
        rows_ -= count;
        endRemoveRows();
    }
    void removeFirst(int count) {
        // Rows behind the removed ones move up, so with a count of 2 row 2 becomes row 0. Its text
        // changes too, from "a2" to "a0", because text is made from the row number; a test has to
        // follow such a row by its cell and not by its name.
        beginRemoveRows({}, 0, count - 1);
        rows_ -= count;
        endRemoveRows();
    }
    void empty() {
        // A reset names no rows. It invalidates the persistent indexes into the model at once,
        // which is a different path from the row removals above.
        beginResetModel();
        rows_ = 0;
        endResetModel();
    }

  private:
    int rows_;
    int columns_;
};

// What the bridge sends a reader for each question it passes on to the reading, done as the
// bridge does it: the cell from cellAt is used without a check, so a null one would crash.
struct BridgeAnswers {
    int rowExtent = 0;
    int columnExtent = 0;
    bool selected = false;
    // The -1 that expectNothing wants here has to come from indexOfChild itself, since the default
    // is another value.
    int indexAt = 0;
    // Stays -1 when the view has no columns, or when the cell found by dividing the child number
    // has no cell interface. A cell that stands for nothing must report -1 by itself.
    int extentsRow = -1;
    bool childFound = false;
    // Both stay -1 unless a child is found at the index. A row header fills in only the row.
    int rowAtIndex = -1;
    int columnAtIndex = -1;
    qsizetype rowHeaders = 0;
    qsizetype columnHeaders = 0;
    QString rowDescription;
    QString columnDescription;
    bool rowSelected = false;
    bool columnSelected = false;
    bool rowSelectionChanged = false;
    bool columnSelectionChanged = false;
};

// The row and column name a cell while the index is a child number, and the two need not belong
// together. The view must have a table interface. The questions that change the selection come
// last, so the reads before them see the view as the caller left it.
BridgeAnswers askAsTheBridgeDoes(QAccessibleInterface* view, int row, int column, int index) {
    QAccessibleTableInterface* table = view->tableInterface();
    BridgeAnswers answers;
    answers.rowExtent = table->cellAt(row, column)->tableCellInterface()->rowExtent();
    answers.columnExtent = table->cellAt(row, column)->tableCellInterface()->columnExtent();
    answers.selected = table->cellAt(row, column)->tableCellInterface()->isSelected();
    answers.indexAt = view->indexOfChild(table->cellAt(row, column));
    // The check keeps the division below from dividing by zero. With 4 columns, child number 17
    // asks for row 4, column 1, and -1 asks for row 0, column -1, because C++ division rounds
    // toward zero.
    if (const int columns = table->columnCount(); columns > 0) {
        if (QAccessibleTableCellInterface* cell =
                table->cellAt(index / columns, index % columns)->tableCellInterface()) {
            answers.extentsRow = cell->rowIndex();
        }
    }
    // The row's headers are asked through its first cell, so a bad column has no effect here; the
    // answer depends on the row alone.
    answers.rowHeaders = table->cellAt(row, 0)->tableCellInterface()->rowHeaderCells().size();
    // Here the cell itself is checked before use, unlike in the lines above. Row 0 is asked
    // whatever the row in question, so the answer depends on the column alone, apart from an
    // emptied view that has no row 0.
    if (QAccessibleInterface* top = table->cellAt(0, column); top != nullptr && top->tableCellInterface()) {
        answers.columnHeaders = top->tableCellInterface()->columnHeaderCells().size();
    }
    if (QAccessibleInterface* child = view->child(index)) {
        answers.childFound = true;
        if (child->role() == QAccessible::RowHeader) {
            answers.rowAtIndex = index % table->columnCount();
        } else if (QAccessibleTableCellInterface* cell = child->tableCellInterface()) {
            answers.rowAtIndex = cell->rowIndex();
            answers.columnAtIndex = cell->columnIndex();
        }
    }
    answers.rowDescription = table->rowDescription(row);
    answers.columnDescription = table->columnDescription(column);
    answers.rowSelected = table->isRowSelected(row);
    answers.columnSelected = table->isColumnSelected(column);
    // Unselecting is tried only when selecting reported no change, so a row that does exist can
    // stay selected afterwards. The result is true if either call claims to have done something.
    answers.rowSelectionChanged = table->selectRow(row) || table->unselectRow(row);
    answers.columnSelectionChanged = table->selectColumn(column) || table->unselectColumn(column);
    return answers;
}

// Asked at a row or column past the end and a child number past the last: nothing of it.
void expectNothing(QAccessibleInterface* view, int row, int column, int index) {
    // The counts are read anew on each call, so a caller may pass a row it knew from before a
    // change and have it judged by what the view holds now.
    const int rows = view->tableInterface()->rowCount();
    const int columns = view->tableInterface()->columnCount();
    const bool rowOut = row < 0 || row >= rows;
    const bool columnOut = column < 0 || column >= columns;
    // A question that is partly in range would make the expectations below meaningless. ASSERT
    // leaves only this function, so the caller goes on with its next question.
    ASSERT_TRUE(rowOut || columnOut);
    ASSERT_TRUE(index < 0 || index >= view->childCount());
    const BridgeAnswers answers = askAsTheBridgeDoes(view, row, column, index);
    EXPECT_EQ(answers.rowExtent, 0);
    EXPECT_EQ(answers.columnExtent, 0);
    EXPECT_FALSE(answers.selected);
    EXPECT_EQ(answers.indexAt, -1);
    // This row was found by dividing the child number by the column count, as if there were no
    // header children. With 3 rows of 4 columns, index 12 lands on row 3, column 0, the first one
    // outside; a smaller index would name a real cell.
    if (index < 0 || index >= rows * columns) {
        EXPECT_EQ(answers.extentsRow, -1);
    }
    EXPECT_FALSE(answers.childFound);
    EXPECT_EQ(answers.rowAtIndex, -1);
    EXPECT_EQ(answers.columnAtIndex, -1);
    // Row answers are checked only if the row is out. At row 0 and a column past the end, the row
    // still exists and may rightly have headers, a description and a selection.
    if (rowOut) {
        EXPECT_EQ(answers.rowHeaders, 0);
        EXPECT_TRUE(answers.rowDescription.isEmpty());
        EXPECT_FALSE(answers.rowSelected);
        EXPECT_FALSE(answers.rowSelectionChanged);
    }
    if (columnOut) {
        EXPECT_EQ(answers.columnHeaders, 0);
        EXPECT_TRUE(answers.columnDescription.isEmpty());
        EXPECT_FALSE(answers.columnSelected);
        EXPECT_FALSE(answers.columnSelectionChanged);
    }
}

// A view of each kind over a model of its own, shown, read by the reading under test.
struct Shown {
    // Declared before the view so that it is destroyed after it: members go in reverse order, and
    // the view never outlives the model it was given.
    std::unique_ptr<QAbstractItemModel> model;
    std::unique_ptr<QAbstractItemView> view;
    // Not owned here. Qt's accessibility cache keeps the interface, and it is good only as long as
    // the view lives.
    QAccessibleInterface* reading = nullptr;
};

Shown show(std::unique_ptr<QAbstractItemModel> model, std::unique_ptr<QAbstractItemView> view) {
    view->setModel(model.get());
    view->resize(400, 300);
    view->show();
    // Lets the pending show and layout events run, so the reading is first asked about a view that
    // is already on screen.
    QApplication::processEvents();
    QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(view.get());
    // Moving the pointers hands over ownership but leaves the model and view at their addresses,
    // so the interface taken above still belongs to this view.
    return {std::move(model), std::move(view), reading};
}

// Two top rows, the first holding one row, three columns.
std::unique_ptr<QStandardItemModel> treeModel() {
    auto model = std::make_unique<QStandardItemModel>(0, 3);
    for (const QString& name : {QStringLiteral("top"), QStringLiteral("second")}) {
        QList<QStandardItem*> row{new QStandardItem(name), new QStandardItem(name + "-b"),
                                  new QStandardItem(name + "-c")};
        model->appendRow(row);
    }
    // Expanded, the tree shows top, kid and second as rows 0, 1 and 2, so it has three rows like
    // the other kinds. Collapsed, it shows two.
    model->item(0)->appendRow(
        {new QStandardItem("kid"), new QStandardItem("kid-b"), new QStandardItem("kid-c")});
    return model;
}

struct ViewKind {
    const char* name;
    // Builds a new view on each call, so no selection or expansion carries over from one test or
    // kind to the next.
    std::function<Shown()> make;
    QAccessible::Role role;
    // The child number Qt's views give a cell in their focus and selection events.
    std::function<int(int row, int column, int columns)> childNumber;
};

// The formulas count header children as well as cells. A 3 by 4 table has five children to a line,
// so cell (0, 0) is child 6 and cell (2, 3) is child 19. A tree has a header line but no row
// headers, so with 3 columns its first cell is child 3. A list has neither. Tests below pick the
// table and the list by position, so the order matters.
const ViewKind kinds[] = {
    {"table", [] { return show(std::make_unique<TrustingModel>(3, 4), std::make_unique<QTableView>()); },
     QAccessible::Table,
     [](int row, int column, int columns) { return (row + 1) * (columns + 1) + column + 1; }},
    {"list", [] { return show(std::make_unique<TrustingModel>(3, 1), std::make_unique<QListView>()); },
     QAccessible::List, [](int row, int, int) { return row; }},
    {"tree",
     [] {
         Shown tree = show(treeModel(), std::make_unique<QTreeView>());
         static_cast<QTreeView*>(tree.view.get())->expandAll();
         return tree;
     },
     QAccessible::Tree, [](int row, int column, int columns) { return (row + 1) * columns + column; }},
};

// The fixture is built anew for each test, and views made in a test body are gone before
// installed_ is destroyed.
class ItemViewAccessibilityTest : public ::testing::Test {
  protected:
    const ItemViewAccessibility installed_; // before any view is first read
};

TEST_F(ItemViewAccessibilityTest, EveryQuestionPastTheEndAnswersNothing) {
    for (const ViewKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Shown shown = kind.make();
        QAccessibleInterface* view = shown.reading;
        ASSERT_EQ(view->role(), kind.role);
        const int rows = view->tableInterface()->rowCount();
        const int columns = view->tableInterface()->columnCount();
        const int children = view->childCount();
        ASSERT_EQ(rows, 3);
        // Each pair is out of range in at least one direction, as expectNothing demands. The pairs
        // cover the first place past the end, the place before the start and both at once. INT_MAX
        // would overflow any sum such as row + 1 that is done before the range check.
        for (const auto& [row, column] : {std::pair{rows, 0},
                                          {0, columns},
                                          {rows, columns},
                                          {-1, 0},
                                          {0, -1},
                                          {rows + 1000, columns + 1000},
                                          {INT_MAX, INT_MAX}}) {
            // The first value is one past the last child, the place where an off-by-one check
            // would let a question through.
            for (const int index : {children, children + 1, -1, INT_MAX}) {
                SCOPED_TRACE("row " + std::to_string(row) + ", column " + std::to_string(column) +
                             ", child " + std::to_string(index));
                expectNothing(view, row, column, index);
            }
        }
    }
}

TEST_F(ItemViewAccessibilityTest, ReadsCellsHeadersAndTheSelectionInRange) {
    for (const ViewKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const Shown shown = kind.make();
        QAccessibleInterface* view = shown.reading;
        QAccessibleTableInterface* table = view->tableInterface();
        const int columns = table->columnCount();
        // The table is made with four columns, the list with one and the tree with three.
        ASSERT_EQ(columns, kind.role == QAccessible::List ? 1 : kind.role == QAccessible::Table ? 4 : 3);
        ASSERT_EQ(table->rowCount(), 3);

        // Every child knows its number, and a cell has the number the view's own events give it.
        for (int index = 0; index < view->childCount(); ++index) {
            QAccessibleInterface* child = view->child(index);
            ASSERT_NE(child, nullptr) << "child " << index;
            EXPECT_EQ(view->indexOfChild(child), index);
            EXPECT_EQ(child->parent(), view);
            EXPECT_TRUE(child->isValid());
        }
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < columns; ++column) {
                QAccessibleInterface* cell = table->cellAt(row, column);
                // Compares pointers, so child() and cellAt() must hand out the very same object
                // for a place, not two that read alike. In the table, cell (2, 3) must be child
                // 19.
                EXPECT_EQ(view->child(kind.childNumber(row, column, columns)), cell);
                ASSERT_NE(cell->tableCellInterface(), nullptr);
                EXPECT_EQ(cell->tableCellInterface()->rowIndex(), row);
                EXPECT_EQ(cell->tableCellInterface()->columnIndex(), column);
                EXPECT_EQ(cell->tableCellInterface()->rowExtent(), 1);
                EXPECT_EQ(cell->tableCellInterface()->table(), view);
            }
        }

        // The selection, both ways.
        EXPECT_TRUE(table->selectRow(1));
        // The whole list is compared, so a row that was selected from the start, or got selected
        // along with row 1, would show.
        EXPECT_EQ(table->selectedRows(), QList<int>{1});
        EXPECT_TRUE(table->isRowSelected(1));
        EXPECT_TRUE(table->cellAt(1, 0)->tableCellInterface()->isSelected());
        EXPECT_TRUE(table->cellAt(1, 0)->state().selected);
        // Row 1 is already selected when the toggle turns on cell (2, 0). Unselecting row 1 below
        // must then leave that cell selected.
        QAccessibleActionInterface* actions = table->cellAt(2, 0)->actionInterface();
        ASSERT_NE(actions, nullptr);
        actions->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_TRUE(table->cellAt(2, 0)->tableCellInterface()->isSelected());
        EXPECT_TRUE(table->unselectRow(1));
        EXPECT_FALSE(table->isRowSelected(1));
        EXPECT_TRUE(table->cellAt(2, 0)->tableCellInterface()->isSelected());
    }

    // What each kind reads in its cells and headers.
    const Shown grid = kinds[0].make();
    QAccessibleTableInterface* table = grid.reading->tableInterface();
    // With four columns, child 0 is the corner, children 1 to 4 are the column headers and child 5
    // is the first row header. Child 2 is therefore the header of column 1, "B".
    EXPECT_EQ(grid.reading->child(0)->role(), QAccessible::Pane);
    EXPECT_EQ(grid.reading->child(2)->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(grid.reading->child(2)->text(QAccessible::Name), "B");
    EXPECT_EQ(grid.reading->child(5)->role(), QAccessible::RowHeader);
    EXPECT_EQ(table->cellAt(2, 3)->text(QAccessible::Name), TrustingModel::text(2, 3));
    EXPECT_EQ(table->cellAt(2, 3)->role(), QAccessible::Cell);
    // value(0) gives a null pointer when the list is empty and text() would then be called on it,
    // so this line and the next rely on the cell having a header each way.
    EXPECT_EQ(
        table->cellAt(2, 3)->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name),
        "D");
    EXPECT_EQ(table->cellAt(2, 3)->tableCellInterface()->rowHeaderCells().value(0)->text(QAccessible::Name),
              "3");
    EXPECT_EQ(table->columnDescription(1), "B");

    const Shown list = kinds[1].make();
    // A list has no header children, so child 1 is simply row 1 and reads "a1".
    EXPECT_EQ(list.reading->child(1)->role(), QAccessible::ListItem);
    EXPECT_EQ(list.reading->child(1)->text(QAccessible::Name), TrustingModel::text(1, 0));

    // A tree's rows are what it shows: the first row's child once it is expanded, not before.
    const Shown tree = show(treeModel(), std::make_unique<QTreeView>());
    // This tree is not taken from the kinds table because that one arrives expanded, and the state
    // before expanding is wanted here.
    QAccessibleTableInterface* rows = tree.reading->tableInterface();
    EXPECT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->cellAt(1, 0)->text(QAccessible::Name), "second");
    EXPECT_TRUE(rows->cellAt(0, 0)->state().expandable);
    static_cast<QTreeView*>(tree.view.get())->expandAll();
    // The same interface is asked again, so it has to follow the view and not keep its count of 2.
    // The rows are now top, kid and second, which moves "second" from row 1 to row 2.
    EXPECT_EQ(rows->rowCount(), 3);
    EXPECT_EQ(rows->cellAt(1, 2)->text(QAccessible::Name), "kid-c");
    EXPECT_EQ(rows->cellAt(2, 0)->text(QAccessible::Name), "second");
    EXPECT_TRUE(rows->cellAt(0, 0)->state().expanded);
}

TEST_F(ItemViewAccessibilityTest, AReaderHoldingCountsFromBeforeAListShrankGetsNothingForTheRowsThatWent) {
    // Each change leaves one row of the three: the reader asks by the counts it read before.
    struct Change {
        const char* name;
        std::function<Shown()> make;
        // Gets the whole Shown because some changes go through the model and others through the
        // view.
        std::function<void(Shown&)> shrink;
        int gone;     // the row, before, of an item no longer shown
        int survivor; // the row, before, of the item still shown; -1 when none is
        // The survivor's row once the change is done. Removing the first two rows takes it from 2
        // to 0.
        int survivorAfter;
    };
    const auto table = [] {
        return show(std::make_unique<TrustingModel>(3, 2), std::make_unique<QTableView>());
    };
    // The cast holds only for changes built with the table lambda above; the filter and the tree
    // have other models.
    const auto trusting = [](Shown& shown) { return static_cast<TrustingModel*>(shown.model.get()); };
    const Change changes[] = {
        {"the last rows removed", table, [&](Shown& shown) { trusting(shown)->removeLast(2); }, 2, 0, 0},
        {"the first rows removed", table, [&](Shown& shown) { trusting(shown)->removeFirst(2); }, 0, 2, 0},
        {"emptied", table, [&](Shown& shown) { trusting(shown)->empty(); }, 1, -1, -1},
        {"filtered",
         [] {
             // Shown owns a single model, so the source is made a child of the proxy and is
             // deleted with it.
             auto filter = std::make_unique<QSortFilterProxyModel>();
             auto* source = new QStandardItemModel(filter.get());
             for (const char* name : {"apple", "banana", "cherry"}) {
                 source->appendRow(new QStandardItem(QString::fromLatin1(name)));
             }
             filter->setSourceModel(source);
             return show(std::move(filter), std::make_unique<QListView>());
         },
         [](Shown& shown) {
             static_cast<QSortFilterProxyModel*>(shown.model.get())
                 ->setFilterFixedString(QStringLiteral("cherry"));
         },
         0, 2, 0},
        {"collapsed",
         [] {
             auto model = treeModel();
             // Dropping "second" and adding "kid2" makes the shown rows top, kid and kid2.
             // Collapsing then hides rows 1 and 2 although the model still holds them, so the
             // reading has to learn of it from the view.
             model->removeRow(1);
             model->item(0)->appendRow({new QStandardItem("kid2")});
             Shown shown = show(std::move(model), std::make_unique<QTreeView>());
             static_cast<QTreeView*>(shown.view.get())->expandAll();
             return shown;
         },
         [](Shown& shown) { static_cast<QTreeView*>(shown.view.get())->collapseAll(); }, 2, 0, 0},
        // No signal of the model tells of this one: the cell asked first learns of it.
        {"given another model", table,
         [](Shown& shown) {
             // Shown goes on owning the first model, which stays alive, so the new one is given to
             // the view to delete. It has one row, but none of the old cells belong to it, hence
             // no survivor.
             auto* other = new TrustingModel(1, 2);
             other->setParent(shown.view.get());
             shown.view->setModel(other);
         },
         2, -1, -1},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        Shown shown = change.make();
        QAccessibleInterface* view = shown.reading;
        QAccessibleTableInterface* table = view->tableInterface();
        const int rows = table->rowCount();
        const int columns = table->columnCount();
        const int children = view->childCount();
        ASSERT_EQ(rows, 3);
        // Cells are remembered by id and not by pointer, since the reading may delete the cell of
        // a row that goes and a pointer would then dangle.
        const QAccessible::Id gone = QAccessible::uniqueId(table->cellAt(change.gone, 0));
        // 0 marks a change that leaves no survivor and skips the last block below.
        const QAccessible::Id survivor =
            change.survivor >= 0 ? QAccessible::uniqueId(table->cellAt(change.survivor, 0)) : 0;

        change.shrink(shown);
        QAccessibleInterface* went = QAccessible::accessibleInterface(gone);
        // Two outcomes pass: the id is no longer known, or the cell is still there but answers as
        // nothing.
        if (went != nullptr) {
            EXPECT_FALSE(went->isValid()) << "the cell of a row that went still answers";
            EXPECT_EQ(went->text(QAccessible::Name), QString());
            EXPECT_EQ(went->tableCellInterface()->rowIndex(), -1);
            EXPECT_EQ(went->tableCellInterface()->rowExtent(), 0);
        }
        // If the count had not dropped, the loop below would ask only about row 3, which was past
        // the end before the change too.
        ASSERT_LT(table->rowCount(), rows);

        // Runs from the first row that is now missing up to and including the old count. With one
        // row left of three it asks about rows 1, 2 and 3.
        for (int row = table->rowCount(); row <= rows; ++row) {
            SCOPED_TRACE("row " + std::to_string(row));
            expectNothing(view, row, 0, children);
            // The last child number that was good before the change must be out of range now as
            // well. For the table of 3 rows and 2 columns that is child 11.
            expectNothing(view, row, columns, children - 1);
        }
        if (survivor != 0) {
            QAccessibleInterface* kept = QAccessible::accessibleInterface(survivor);
            ASSERT_NE(kept, nullptr) << "the cell of a row that stayed was let go";
            EXPECT_TRUE(kept->isValid());
            EXPECT_EQ(kept->tableCellInterface()->rowIndex(), change.survivorAfter);
            // The survivor must be the same object at its new row, so a reader that kept hold of
            // it and one that asks afresh agree.
            EXPECT_EQ(table->cellAt(change.survivorAfter, 0), kept);
        }
    }
}

TEST_F(ItemViewAccessibilityTest, ReadsEveryKindOfItemViewAndLeavesHeadersToQt) {
    QListWidget sidebar;
    sidebar.addItems({"Overview", "Devices", "Log"});
    QComboBox picker;
    picker.addItems({"All", "Typed"});
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(&sidebar), picker.view()}) {
        QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(view);
        ASSERT_NE(reading->tableInterface(), nullptr) << view->metaObject()->className();
        // The lists have three and two rows, so row 99 is far past the end, and the reading must
        // still hand back a cell object that a caller can use without a check.
        EXPECT_NE(reading->tableInterface()->cellAt(99, 0), nullptr) << view->metaObject()->className();
    }
    // A combo box's list is read under the combo box, where the combo box says it is.
    QAccessibleInterface* combo = QAccessible::queryAccessibleInterface(&picker);
    QAccessibleInterface* popup = QAccessible::queryAccessibleInterface(picker.view());
    // Both directions are checked, so a reader that walks down from the combo box and up again
    // ends where it began.
    EXPECT_EQ(popup->parent(), combo);
    EXPECT_EQ(combo->child(0), popup);

    QTableView log;
    // QHeaderView is an item view by inheritance too, so a reading that took every item view would
    // take it as well. The missing table interface shows that it was passed over.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(log.horizontalHeader())->tableInterface(), nullptr);
}

// The window reading is installed after this one, as the app does, so it is asked first; an item
// view is a frame too, and must not be read as a grouping of nothing.
TEST_F(ItemViewAccessibilityTest, ItemViewsKeepThisReadingBesideTheWindowReading) {
    // As a local it is destroyed before installed_, so the two readings are taken down in the
    // reverse of the order they were put up.
    const WindowAccessibility windows;
    QWidget window;
    QFrame card(&window);
    QTableView log(&window);
    QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(&log);
    EXPECT_EQ(reading->role(), QAccessible::Table);
    ASSERT_NE(reading->tableInterface(), nullptr);
    EXPECT_NE(reading->tableInterface()->cellAt(99, 0), nullptr);
    // A plain frame read as a grouping proves that the window reading is at work. Without this,
    // the checks on the table could pass with only one reading in force.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&card)->role(), QAccessible::Grouping);
}

} // namespace
} // namespace vantorel
