/*
 * Reads a combo box in a form through the accessibility tree, as a screen reader does. SoundRow
 * installs ComboBoxAccessibility and builds the form row, and the tests then query the box's
 * interface: name and value follow the chosen item, the form's label arrives as a relation, and
 * the single child is the popup's list.
 */
#include "app/ui/system/ComboBoxAccessibility.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace vantorel::testing {
namespace {

// A settings row as the forms lay it out: the label, then the box.
struct SoundRow {
    SoundRow() {
        box = new QComboBox;
        box->addItems(
            {QStringLiteral("Classic Scanner"), QStringLiteral("Alert Sounds"), QStringLiteral("Off")});
        // addRow() puts the box under the window that holds the layout, so the window deletes
        // both.
        form->addRow(QStringLiteral("Sound"), box);
    }
    // Qt caches an object's interface at its first query, so a later install would not change it.
    // Being the first member, it is also destroyed last, after the window and the box.
    ComboBoxAccessibility readings; // before the box is first read
    QWidget window;
    QFormLayout* form = new QFormLayout(&window);
    QComboBox* box = nullptr;
};

TEST(ComboBoxAccessibility, AReaderHearsTheChosenValueAsTheNameWithTheFormsLabelBesideIt) {
    SoundRow row;
    QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(row.box);
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->role(), QAccessible::ComboBox);
    // Two indexes read through the same interface show that the name follows the selection and is
    // not taken once.
    for (const int index : {0, 2}) {
        row.box->setCurrentIndex(index);
        EXPECT_EQ(reading->text(QAccessible::Name), row.box->itemText(index));
        EXPECT_EQ(reading->text(QAccessible::Value), row.box->itemText(index));
        // Where a reader without a selection to ask looks for the value.
        ASSERT_EQ(reading->childCount(), 1);
        EXPECT_EQ(reading->child(0)->text(QAccessible::Name), row.box->itemText(index));
    }
    QStringList labels;
    for (const auto& [other, relation] : reading->relations(QAccessible::Label)) {
        labels << other->text(QAccessible::Name);
    }
    EXPECT_EQ(labels, QStringList{QStringLiteral("Sound")});
    EXPECT_TRUE(reading->state().expandable);
    EXPECT_TRUE(reading->state().collapsed);
}

TEST(ComboBoxAccessibility, ItsOneChildIsThePopupListAndNoNumberReadsPastIt) {
    SoundRow row;
    QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(row.box);
    ASSERT_EQ(reading->childCount(), 1);
    QAccessibleInterface* list = reading->child(0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->object(), row.box->view());
    EXPECT_EQ(reading->indexOfChild(list), 0);
    EXPECT_EQ(reading->child(1), nullptr);
    EXPECT_EQ(reading->child(-1), nullptr);
    EXPECT_EQ(reading->indexOfChild(QAccessible::queryAccessibleInterface(&row.window)), -1);
}

} // namespace
} // namespace vantorel::testing
