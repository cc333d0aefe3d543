#include "app/ui/settings/safety/ApplicationChooserDialog.h"

#include "DesktopFolders.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vantorel::testing {
namespace {

TEST(ApplicationChooserDialog, ListsTheInstalledAppsByNameAndReturnsTheChosenEntries) {
    DesktopFolders folders;
    folders.app("org.example.App10.desktop", "App 10");
    folders.app("org.example.App9.desktop", "App 9");
    const auto helper = folders.app("tools/helper.desktop", "Helper", "NoDisplay=true\n");
    folders.app("gone.desktop", "Gone", "Hidden=true\n");
    const auto mine =
        folders.write(folders.home(), "org.example.App9.desktop", "[Desktop Entry]\nName=App 9\n");

    ApplicationChooserDialog dialog(QStringLiteral("Add"));
    QStringList names;
    for (int row = 0; row < dialog.list()->count(); ++row) {
        names << dialog.list()->item(row)->text();
    }
    EXPECT_EQ(names, (QStringList{"App 9", "App 10", "Helper"}));
    QPushButton* add = dialog.buttons()->button(QDialogButtonBox::Ok);
    EXPECT_EQ(add->text(), QStringLiteral("Add"));
    EXPECT_FALSE(add->isEnabled());

    dialog.list()->item(2)->setSelected(true);
    dialog.list()->item(0)->setSelected(true);
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(dialog.chosenFiles(), (std::vector<std::filesystem::path>{mine, helper}));

    // The filter matches names and ids; what it hides is not chosen.
    dialog.filterField()->setText(QStringLiteral("TOOLS"));
    EXPECT_EQ(dialog.chosenFiles(), std::vector<std::filesystem::path>{helper});
    dialog.filterField()->setText(QStringLiteral("app 9"));
    EXPECT_EQ(dialog.chosenFiles(), std::vector<std::filesystem::path>{mine});
    dialog.filterField()->setText(QStringLiteral("nothing"));
    EXPECT_FALSE(add->isEnabled());
}

} // namespace
} // namespace vantorel::testing
