#include "app/ui/kit/ConfirmationDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

// Drawn as the app's other alerts are: its own warning symbol for the screen's pixel ratio and
// buttons with titles only, where Qt's stock box showed the style's triangle and a theme icon on
// Cancel alone.
TEST(ConfirmationDialogTest, LooksLikeTheAppsOtherAlertsWithCancelAsTheSafeAnswer) {
    const auto box = ConfirmationDialog::makeBox(nullptr, "Clear the log?", "<b>Scans</b> go.", "Clear Log");
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_FALSE(box->iconPixmap().isNull());
    EXPECT_EQ(box->iconPixmap().devicePixelRatio(), qApp->devicePixelRatio());
    EXPECT_EQ(box->text(), "Clear the log?");
    EXPECT_EQ(box->informativeText(), "<b>Scans</b> go.");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);

    ASSERT_EQ(box->buttons().size(), 2);
    QAbstractButton* action = nullptr;
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* button : box->buttons()) {
        EXPECT_TRUE(button->icon().isNull()) << button->text().toStdString();
        (box->buttonRole(button) == QMessageBox::DestructiveRole ? action : cancel) = button;
    }
    ASSERT_NE(action, nullptr);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(action->text(), "Clear Log");
    EXPECT_EQ(cancel->text(), "Cancel");
    EXPECT_EQ(box->defaultButton(), cancel);
    EXPECT_EQ(box->escapeButton(), cancel);
}

} // namespace
} // namespace vantorel
