#include "app/ui/system/MessageBoxAlertPresenter.h"
#include "app/services/Alerts.h"
#include "app/ui/Screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

QPushButton* buttonLabelled(QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == text) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    return nullptr;
}

TEST(MessageBoxAlertPresenter, ShowsEveryTextAsPlainTextWithTheButtonsInOrder) {
    Alert alert = Alerts::launchFailure(LaunchFailureKind::keychain);
    alert.message = "<b>iPhone</b>";
    const auto box = MessageBoxAlertPresenter::makeMessageBox(alert);
    EXPECT_EQ(box->text(), "<b>iPhone</b>");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->informativeText(), alert.informativeText);
    const auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->defaultButton(), buttonLabelled(*box, "Try Again"));
    EXPECT_EQ(box->escapeButton(), nullptr);
}

// Answers the modal box once it runs.
void clickWhenShown(const QString& text) {
    QTimer::singleShot(0, [text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QPushButton* button = buttonLabelled(*box, text);
        ASSERT_NE(button, nullptr);
        button->click();
    });
}

TEST(MessageBoxAlertPresenter, AnswersWithTheIndexOfTheChosenButton) {
    MessageBoxAlertPresenter presenter;
    clickWhenShown("Quit Vantorel");
    EXPECT_EQ(presenter.present(Alerts::closeNotice()), 1u);
    clickWhenShown("OK");
    EXPECT_EQ(presenter.present(Alerts::closeNotice()), 0u);
    clickWhenShown("Try Again");
    EXPECT_EQ(presenter.present(Alerts::launchFailure(LaunchFailureKind::scanHistory)), 0u);
}

TEST(MessageBoxAlertPresenter, EscapeAnswersOnlyACancelButton) {
    MessageBoxAlertPresenter presenter;
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    EXPECT_EQ(presenter.present(Alerts::loginItemFailed()), 1u);
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    EXPECT_EQ(presenter.present(Alerts::saveFailed()), 0u);

    // Escape on the close notice must not quit the app: the box stays until OK.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_Escape);
        box->close();
        QTimer::singleShot(0, [box] {
            ASSERT_EQ(QApplication::activeModalWidget(), box);
            buttonLabelled(*box, "OK")->click();
        });
    });
    EXPECT_EQ(presenter.present(Alerts::closeNotice()), 0u);
}

// For a person to look at: the close notice on a desktop without a tray and a scan-history
// alert that names its cause, as the user sees them.
TEST(MessageBoxAlertPresenter, Screenshots) {
    const std::vector<std::pair<const char*, Alert>> alerts = {
        {"alert-close-notice-without-tray.png", Alerts::closeNotice(false)},
        {"alert-scan-history-in-the-way.png",
         Alerts::launchFailure(LaunchFailureKind::scanHistory,
                               Alerts::storageCause(StorageProblem::inTheWay,
                                                    "/home/sam/.local/share/dev.uzuvazi.vidurido.mac/Ledger")
                                   .toStdString())},
    };
    for (const auto& [name, alert] : alerts) {
        const auto box = MessageBoxAlertPresenter::makeMessageBox(alert);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get(), 5000));
        const QString path = testing::screenshotPath(name);
        EXPECT_TRUE(box->grab().save(path)) << path.toStdString();
    }
}

} // namespace
} // namespace vantorel
