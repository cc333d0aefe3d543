/*
 * Drives the log tab by clicking its controls, then compares the controller's settings, its log
 * and the recorded actions with what the click should leave behind. Each test builds its own view
 * over the fixture's controller and services, so a change runs from the click into the controller
 * and back into the labels. Dialogs are answered in advance: setNextAnswer has to come before the
 * click that opens the dialog. Folder checks work below the fixture's folder, which the services
 * hand to the view as the support directory.
 */
#include "app/ui/settings/LogSettingsView.h"
#include "app/ui/kit/ConfirmationDialog.h"
#include "app/ui/kit/SettingsNote.h"
#include "app/ui/kit/Switch.h"
#include "app/ui/settings/FolderDialog.h"

#include "SettingsFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <fstream>

#include <sys/stat.h>

namespace vantorel::testing {
namespace {

class LogSettingsViewTest : public SettingsFixture {
  protected:
    // Fills the stored log and the recent log with the same number of default entries. The clear
    // test checks both, so they have to start out equal.
    void fillLog(std::size_t count) {
        std::vector<LogEntry> entries(count);
        controller().persisted().log = entries;
        controller().setRecentLog(entries);
    }
};

TEST_F(LogSettingsViewTest, TheToggleWritesOnlyCsvEnabled) {
    LogSettingsView view(controller(), services());
    // Taken before the click: a copy of the current settings with one field changed, so a click
    // that touched another field fails the comparison.
    const AppSettings expected = settingsWith([](AppSettings& s) { s.csvEnabled = false; });
    view.csvToggle()->click();
    EXPECT_EQ(controller().settings(), expected);
    EXPECT_FALSE(view.csvToggle()->isChecked());
}

TEST_F(LogSettingsViewTest, ChoosingAFolderStartsInTheFolderInUse) {
    LogSettingsView view(controller(), services());
    EXPECT_EQ(view.folderName()->text(), QStringLiteral("Logs"));

    // An answer of nullopt stands for a dialog closed without a choice. The stored path has to
    // stay unset instead of becoming the folder the dialog started in.
    FolderDialog::setNextAnswer(std::nullopt);
    view.chooseButton()->click();
    EXPECT_EQ(FolderDialog::lastStartFolder(), QString::fromStdString((folder / "Logs").string()));
    EXPECT_EQ(controller().settings().csvFolderPath, std::nullopt);

    const std::string chosen = (folder / "gone" / "Exports").string();
    const AppSettings expected = settingsWith([&](AppSettings& s) { s.csvFolderPath = chosen; });
    FolderDialog::setNextAnswer(QString::fromStdString(chosen));
    view.chooseButton()->click();
    // The answer was used up, so the click really opened the dialog.
    EXPECT_FALSE(FolderDialog::hasPendingAnswer());
    EXPECT_EQ(controller().settings(), expected);
    // Not created by choosing; named by its last component all the same.
    EXPECT_FALSE(std::filesystem::exists(chosen));
    EXPECT_EQ(view.folderName()->text(), QStringLiteral("Exports"));
    // The name is no stop of Tab: a reader hears the folder on the button that changes it.
    EXPECT_EQ(view.chooseButton()->accessibleDescription(),
              QStringLiteral("Current folder: ") + QString::fromStdString(chosen));

    // Cancelling again shows two things: the dialog now starts in the chosen folder, although it
    // doesn't exist, and the earlier choice survives.
    FolderDialog::setNextAnswer(std::nullopt);
    view.chooseButton()->click();
    EXPECT_EQ(FolderDialog::lastStartFolder(), QString::fromStdString(chosen));
    EXPECT_EQ(controller().settings(), expected);
}

TEST_F(LogSettingsViewTest, RevealCreatesAMissingFolderPrivatelyFirst) {
    LogSettingsView view(controller(), services());
    const std::filesystem::path logs = folder / "Logs";
    view.revealButton()->click();
    EXPECT_EQ(actions, std::vector<std::string>{"reveal " + logs.string()});
    struct stat info {};
    ASSERT_EQ(::stat(logs.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries. 0700 leaves access to the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A folder that cannot be made is still handed to the file manager.
    const std::filesystem::path blocked = folder / "file" / "Logs";
    std::filesystem::create_directories(folder);
    { std::ofstream(folder / "file") << "x"; }
    // The parent of this path is a regular file, so no directory can be created below it.
    updateSettings(controller(), [&](AppSettings& s) { s.csvFolderPath = blocked.string(); });
    // Forgets the first reveal, so the list below holds only the second one.
    actions.clear();
    view.revealButton()->click();
    EXPECT_EQ(actions, std::vector<std::string>{"reveal " + blocked.string()});
}

TEST_F(LogSettingsViewTest, TheErrorLineShowsOnlyWhileTheLogIsOn) {
    LogSettingsView view(controller(), services());
    // isVisibleTo asks whether the line would show if the view did. The view is never shown here,
    // so isVisible would be false throughout.
    EXPECT_FALSE(view.errorLine()->isVisibleTo(&view));
    controller().setCsvWriteResult(CSVWriteResult::failed);
    EXPECT_TRUE(view.errorLine()->isVisibleTo(&view));
    EXPECT_EQ(view.errorLine()->text(),
              QStringLiteral("Vantorel couldn't write to this folder. Choose another folder."));
    // Switching the log off hides the line while the last result is still a failure.
    view.csvToggle()->click();
    EXPECT_FALSE(view.errorLine()->isVisibleTo(&view));
    // A new failure while the log is off stays hidden. Switching the log on again shows it without
    // a further write result.
    controller().setCsvWriteResult(CSVWriteResult::refusedUnsafeFile);
    EXPECT_FALSE(view.errorLine()->isVisibleTo(&view));
    view.csvToggle()->click();
    EXPECT_TRUE(view.errorLine()->isVisibleTo(&view));
    controller().setCsvWriteResult(CSVWriteResult::written);
    EXPECT_FALSE(view.errorLine()->isVisibleTo(&view));
}

TEST_F(LogSettingsViewTest, FooterNamesThisMonthsFile) {
    LogSettingsView view(controller(), services());
    // The month comes from the fixture's clock, which stands at 2026-12-01 00:00 with a zero
    // offset, the first moment of December.
    EXPECT_TRUE(view.fileNameNote()->text().contains(QStringLiteral("scans-2026-12.csv")));
}

TEST_F(LogSettingsViewTest, CountAndClearButton) {
    LogSettingsView view(controller(), services());
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("0"));
    EXPECT_FALSE(view.clearButton()->isEnabled());
    // Four digits, so that the label has to group them: 1234 reads 1,234. The view already exists,
    // so this also checks that it follows the log.
    fillLog(1234);
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("1,234"));
    EXPECT_TRUE(view.clearButton()->isEnabled());
}

TEST_F(LogSettingsViewTest, ClearingAsksFirstAndKeepsTheTotals) {
    LogSettingsView view(controller(), services());
    fillLog(3);
    // Read before the clear, to compare with afterwards: emptying the log must not reset the day's
    // counts.
    DailyTotals totals = controller().todayTotals();

    ConfirmationDialog::setNextAnswer(false);
    view.clearButton()->click();
    EXPECT_EQ(ConfirmationDialog::lastTitle(), QStringLiteral("Clear the log?"));
    EXPECT_EQ(controller().recentLog().size(), 3u);
    EXPECT_EQ(controller().persisted().log.size(), 3u);

    // Drops what the setup recorded, so the list checked below holds only what the confirmed clear
    // causes.
    events.clear();
    ConfirmationDialog::setNextAnswer(true);
    view.clearButton()->click();
    EXPECT_FALSE(ConfirmationDialog::hasPendingAnswer());
    // The window shows the log emptied once the clear is saved, off the GUI thread.
    EXPECT_TRUE(QTest::qWaitFor([this] { return controller().recentLog().empty(); }, 5000));
    EXPECT_TRUE(controller().persisted().log.empty());
    EXPECT_EQ(controller().todayTotals(), totals);
    EXPECT_EQ(events, std::vector<std::string>{"state save scheduled"});
    EXPECT_EQ(view.countLabel()->text(), QStringLiteral("0"));
    EXPECT_FALSE(view.clearButton()->isEnabled());
}

} // namespace
} // namespace vantorel::testing
