/*
 * Runs the dialog that offers the installed apps, with real widgets and desktop entries written
 * for each test. The entries have to be written before the dialog is built, as the list is read
 * right after that. Text in the filter narrows the list, and both the chosen files and the Add
 * button depend on what is left and selected. The keyboard tests also need an active window,
 * because they check where the focus goes.
 */
#include "app/ui/settings/safety/ApplicationChooserDialog.h"

#include "DesktopFolders.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vantorel::testing {
namespace {

TEST(ApplicationChooserDialog, ListsTheInstalledAppsByNameAndReturnsTheChosenEntries) {
    DesktopFolders folders;
    folders.app("org.example.App10.desktop", "App 10");
    folders.app("org.example.App9.desktop", "App 9");
    // An entry kept out of menus is still offered, and its sub-folder becomes part of its id.
    const auto helper = folders.app("tools/helper.desktop", "Helper", "NoDisplay=true\n");
    folders.app("gone.desktop", "Gone", "Hidden=true\n");
    // Has the same relative name as the system entry for App 9, so the home file takes its place:
    // one row, whose path is this one.
    const auto mine =
        folders.write(folders.home(), "org.example.App9.desktop", "[Desktop Entry]\nName=App 9\n");

    ApplicationChooserDialog dialog(QStringLiteral("Add"));
    QStringList names;
    for (int row = 0; row < dialog.list()->count(); ++row) {
        names << dialog.list()->item(row)->text();
    }
    // Numbers in names compare by value: as plain text, "App 10" would come before "App 9". Gone
    // is absent because its entry is marked Hidden.
    EXPECT_EQ(names, (QStringList{"App 9", "App 10", "Helper"}));
    QPushButton* add = dialog.buttons()->button(QDialogButtonBox::Ok);
    EXPECT_EQ(add->text(), QStringLiteral("Add"));
    EXPECT_FALSE(add->isEnabled());

    // Selected from the bottom up, while the files below come back in list order.
    dialog.list()->item(2)->setSelected(true);
    dialog.list()->item(0)->setSelected(true);
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(dialog.chosenFiles(), (std::vector<std::filesystem::path>{mine, helper}));

    // The filter matches names and ids; what it hides is not chosen.
    dialog.filterField()->setText(QStringLiteral("TOOLS"));
    // The name Helper does not contain this text; the match comes from the id, through the tools
    // folder, with letter case ignored.
    EXPECT_EQ(dialog.chosenFiles(), std::vector<std::filesystem::path>{helper});
    dialog.filterField()->setText(QStringLiteral("app 9"));
    // App 9 was filtered out a moment ago and is chosen again without a new selection, so
    // filtering must not forget what was selected.
    EXPECT_EQ(dialog.chosenFiles(), std::vector<std::filesystem::path>{mine});
    dialog.filterField()->setText(QStringLiteral("nothing"));
    // Two apps are still selected behind the filter, but none of them is in view, so there is
    // nothing to add.
    EXPECT_FALSE(add->isEnabled());
}

// By keyboard alone: the filter typed, Down into the list, Return adds what is selected there.
TEST(ApplicationChooserDialog, DownFromTheFilterSelectsTheFirstMatchAndReturnAddsIt) {
    DesktopFolders folders;
    const auto apple = folders.app("org.example.Apple.desktop", "Apple Notes");
    folders.app("org.example.Banana.desktop", "Banana");
    const auto cherry = folders.app("org.example.Cherry.desktop", "Cherry Notes");

    ApplicationChooserDialog dialog(QStringLiteral("Add"));
    EXPECT_EQ(dialog.filterField()->accessibleName(), QStringLiteral("Search apps"));
    EXPECT_EQ(dialog.list()->accessibleName(), QStringLiteral("Apps"));
    dialog.show();
    dialog.activateWindow();
    // Without an active window focusWidget() returns null, and the focus checks below would say
    // nothing about the dialog.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    ASSERT_EQ(QApplication::focusWidget(), dialog.filterField());

    // The row that was current is filtered out; the list holds only the matches, so a reader
    // that names rows by their place names the right one.
    dialog.list()->setCurrentRow(1);
    // Leaves Apple Notes and Cherry Notes; Banana, the current row until now, drops out.
    QTest::keyClicks(dialog.filterField(), QStringLiteral("notes"));
    QTest::keyClick(dialog.filterField(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), dialog.list());
    ASSERT_EQ(dialog.list()->count(), 2);
    EXPECT_EQ(dialog.list()->currentRow(), 0);
    EXPECT_EQ(dialog.chosenFiles(), std::vector<std::filesystem::path>{apple});

    QTest::keyClick(dialog.list(), Qt::Key_Down);
    EXPECT_EQ(dialog.list()->currentItem()->text(), QStringLiteral("Cherry Notes"));
    // The first Up goes from Cherry Notes to Apple Notes; the second finds no row above and leaves
    // the list.
    QTest::keyClick(dialog.list(), Qt::Key_Up);
    QTest::keyClick(dialog.list(), Qt::Key_Up);
    EXPECT_EQ(QApplication::focusWidget(), dialog.filterField()) << "Up at the top goes back to the filter";

    QTest::keyClick(dialog.filterField(), Qt::Key_Down);
    QTest::keyClick(dialog.list(), Qt::Key_Down);
    // An arrow key moves the choice and does not add to it: Down from the filter selected Apple
    // Notes, and the next Down leaves only Cherry Notes.
    EXPECT_EQ(dialog.chosenFiles(), std::vector<std::filesystem::path>{cherry});
    // Return is pressed in the list, not on the Add button, and still has to accept the dialog.
    QTest::keyClick(dialog.list(), Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(ApplicationChooserDialog, DownWithNoMatchStaysInTheFilterAndReturnAddsNothing) {
    DesktopFolders folders;
    folders.app("org.example.Apple.desktop", "Apple Notes");
    ApplicationChooserDialog dialog(QStringLiteral("Add"));
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClicks(dialog.filterField(), QStringLiteral("nothing"));
    QTest::keyClick(dialog.filterField(), Qt::Key_Down);
    // With no row to go to, the focus stays where the text can be corrected.
    EXPECT_EQ(QApplication::focusWidget(), dialog.filterField());
    // Sent straight to the list although the focus is in the filter: with nothing chosen, Return
    // must not close the dialog.
    QTest::keyClick(dialog.list(), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
}

} // namespace
} // namespace vantorel::testing
