#include "app/ui/kit/ConfirmationDialog.h"
#include "app/services/AlertPresenter.h"
#include "app/ui/Screenshots.h"
#include "app/ui/XServer.h"
#include "app/ui/system/MessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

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

// The Clear Log box wrapped its text at 129 px into a narrow column of five lines: it is as wide as
// the app's other alerts make themselves for the same texts, at every scale and palette.
TEST(ConfirmationDialogTest, ClearLogBoxIsAsWideAsTheOtherAlertsScreenshot) {
    VANTOREL_REQUIRE_X_SERVER();
    const QString title = QStringLiteral("Clear the log?");
    const QString message =
        QStringLiteral("This removes the scans listed in Vantorel. CSV files you saved are not changed.");
    const auto box = ConfirmationDialog::makeBox(nullptr, title, message, "Clear Log");
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.message = title;
    alert.informativeText = message;
    alert.buttons = {"Clear Log", "Cancel"};
    const auto other = MessageBoxAlertPresenter::makeMessageBox(alert);
    for (QMessageBox* shown : {box.get(), other.get()}) {
        shown->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown, 5000));
    }
    const QString path = testing::screenshotPath("alert-clear-log.png");
    EXPECT_TRUE(box->grab().save(path)) << path.toStdString();
    EXPECT_TRUE(other->grab().save(testing::screenshotPath("alert-clear-log-as-an-alert.png")));

    const auto* text = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    const auto* otherText = other->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(otherText, nullptr);
    EXPECT_EQ(text->width(), otherText->width());
    EXPECT_EQ(text->height(), otherText->height()) << "as many lines";
    EXPECT_EQ(box->width(), other->width());
    EXPECT_LT(box->height(), box->width()) << "not a narrow, tall column";
    const auto* question = box->findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->font().bold()) << "the title stands above the text, as in the other alerts";
    EXPECT_EQ(question->font(), other->findChild<QLabel*>("qt_msgbox_label")->font());
}

} // namespace
} // namespace vantorel
