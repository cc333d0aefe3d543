/*
 * Drives the editor of one app list in the settings, blocked or allowed, against desktop entries
 * written into private folders. A test puts a list into the controller, builds an editor bound to
 * that field, clicks its buttons and compares the stored list, the number of settingsChanged
 * signals and the rows. The stored list keeps its own order while the rows are sorted for display,
 * so the two are checked separately. The application chooser is answered from a queue of one,
 * which has to be filled before the add button is clicked.
 */
#include "app/ui/settings/safety/AppListEditor.h"
#include "app/ui/settings/safety/AppRow.h"
#include "app/ui/settings/safety/ApplicationChooser.h"

#include "../SettingsFixture.h"
#include "DesktopFolders.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

namespace vantorel::testing {
namespace {

using Ids = std::vector<std::string>;

// Installs four apps for each test. The id xterm, used throughout, has no entry among them, so it
// stands for an app that is listed but missing. The folders member is ready before the constructor
// body runs, which is why entries can be written there.
class AppListEditorTest : public SettingsFixture {
  protected:
    AppListEditorTest() {
        folders.app("org.gnome.Terminal.desktop", "Terminal");
        folders.app("org.example.Ledger.desktop", "Ledger");
        folders.app("org.example.Atlas.desktop", "Atlas");
        folders.app("org.example.Zebra.desktop", "Zebra");
    }
    ~AppListEditorTest() override {
        // A test that stopped early leaves no answer behind for the next one.
        if (ApplicationChooser::hasPendingAnswer()) {
            // The queued answer sits behind static functions and would outlive this fixture;
            // asking once uses it up.
            ApplicationChooser::chooseApplications(nullptr, {});
        }
    }

    // Replaces both lists: leaving out the second argument empties the allowed list and does not
    // keep the old one. The other settings stay as they are.
    void setList(Ids blocked, Ids allowed = {}) {
        AppSettings settings = controller().settings();
        settings.blockedApps = std::move(blocked);
        settings.allowedApps = std::move(allowed);
        controller().setSettings(settings);
    }

    // The defaults given here do not fill the list, which comes from the controller; they are what
    // the restore button compares with and writes back.
    std::unique_ptr<AppListEditor> blockedEditor(Ids defaults = {"org.gnome.Terminal", "xterm"}) {
        return std::make_unique<AppListEditor>(controller(), &AppSettings::blockedApps, defaults,
                                               QStringLiteral("No apps are blocked."));
    }

    // Only builds the path and checks nothing on disk. For org.example.Ledger it gives the same
    // file that the constructor wrote.
    std::filesystem::path entry(const std::string& id) const {
        return DesktopFolders::applications(folders.system()) / (id + ".desktop");
    }

    // Returns the ids in display order. The line shown for an empty list is no app and does not
    // appear here.
    static Ids rowIds(const AppListEditor& editor) {
        Ids ids;
        for (const InstalledApp& app : editor.rows()) {
            ids.push_back(app.bundleIdentifier);
        }
        return ids;
    }

    // Sets the state of each item, so rows whose id is not given are deselected. Rows are matched
    // by the id kept under Qt::UserRole, since their text and order differ from the stored list.
    static void select(AppListEditor& editor, const Ids& ids) {
        for (int index = 0; index < editor.table()->count(); ++index) {
            QListWidgetItem* item = editor.table()->item(index);
            const std::string id = item->data(Qt::UserRole).toString().toStdString();
            item->setSelected(std::ranges::find(ids, id) != ids.end());
        }
    }

    DesktopFolders folders;
};

TEST_F(AppListEditorTest, AddingAppendsEachNewAppWithAWriteOfItsOwn) {
    setList({"org.example.Zebra", "xterm"});
    auto editor = blockedEditor();
    select(*editor, {"xterm"});
    // Created after the list is set, so the setup's own write is not counted.
    QSignalSpy writes(&controller(), &ReceiverController::settingsChanged);

    // Of the six files, Ledger, Atlas and the lower-case zebra are new, which makes the three
    // writes counted below.
    ApplicationChooser::setNextAnswer(std::vector<std::filesystem::path>{
        entry("org.example.Ledger"),
        entry("org.example.Zebra"),      // listed already
        entry("org.example.Ledger"),     // chosen twice
        folders.system() / "readme.txt", // not an application
        entry("org.example.Atlas"),
        folders.app("org.example.zebra.desktop", "zebra"), // differs only in case: another app
    });
    editor->addButton()->click();
    QApplication::processEvents();

    // The old ids keep their places and the new ones follow in the order they were chosen, without
    // the sorting seen in the rows.
    EXPECT_EQ(controller().settings().blockedApps, (Ids{"org.example.Zebra", "xterm", "org.example.Ledger",
                                                        "org.example.Atlas", "org.example.zebra"}));
    EXPECT_EQ(writes.count(), 3);
    EXPECT_EQ(ApplicationChooser::lastPrompt(), QStringLiteral("Add"));
    // Shown by name among the installed apps, the missing one last; the selection stays.
    EXPECT_EQ(rowIds(*editor), (Ids{"org.example.Atlas", "org.example.Ledger", "org.example.Zebra",
                                    "org.example.zebra", "xterm"}));
    EXPECT_EQ(editor->selection(), (std::set<std::string>{"xterm"}));

    writes.clear();
    // No value stands for a cancelled chooser. The spy was cleared just before, so the count
    // starts again from zero.
    ApplicationChooser::setNextAnswer(std::nullopt);
    editor->addButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(writes.count(), 0) << "cancelled";
}

TEST_F(AppListEditorTest, RemovingDeletesTheSelectedIdsAndKeepsTheRestInOrder) {
    setList({"xterm", "org.example.Zebra", "org.example.Atlas", "xterm", "org.example.Ledger"});
    auto editor = blockedEditor();
    EXPECT_FALSE(editor->removeButton()->isEnabled());
    select(*editor, {"xterm", "org.example.Atlas"});
    // The selection is a set of ids, so the two rows for xterm count as one.
    EXPECT_EQ(editor->selection(), (std::set<std::string>{"xterm", "org.example.Atlas"}));
    ASSERT_TRUE(editor->removeButton()->isEnabled());
    QSignalSpy writes(&controller(), &ReceiverController::settingsChanged);

    editor->removeButton()->click();

    // Removal goes by id, so both copies of xterm are gone, not just one.
    EXPECT_EQ(controller().settings().blockedApps, (Ids{"org.example.Zebra", "org.example.Ledger"}));
    // Three entries leave the list in a single write, unlike adding, which writes once per app.
    EXPECT_EQ(writes.count(), 1);
    EXPECT_TRUE(editor->selection().empty());
    EXPECT_TRUE(editor->table()->selectedItems().isEmpty());
    EXPECT_FALSE(editor->removeButton()->isEnabled());
}

TEST_F(AppListEditorTest, RestoreShowsWhileTheListDiffersFromItsDefaults) {
    const Ids defaults{"org.gnome.Terminal", "xterm"};
    struct Case {
        const char* name;
        Ids list;
        bool restoreShown;
    };
    // The comparison is exact: order, letter case and length all count as a difference.
    const std::vector<Case> cases{
        {"equal", defaults, false},
        {"reordered", {"xterm", "org.gnome.Terminal"}, true},
        {"other case", {"org.gnome.terminal", "xterm"}, true},
        {"shorter", {"xterm"}, true},
        {"empty", {}, true},
    };
    for (const Case& c : cases) {
        setList(c.list);
        auto editor = blockedEditor(defaults);
        // The editor is never shown in this test, so isVisible() would be false in any case;
        // isHidden() tells whether the button itself was hidden.
        EXPECT_EQ(!editor->restoreButton()->isHidden(), c.restoreShown) << c.name;
        if (c.restoreShown) {
            // The click writes the defaults through the controller, and the same editor then has
            // to hide its button again.
            editor->restoreButton()->click();
            EXPECT_EQ(controller().settings().blockedApps, defaults) << c.name;
            EXPECT_TRUE(editor->restoreButton()->isHidden()) << c.name;
        }
    }

    // The allowed list has no defaults, so nothing to restore, whatever it holds.
    setList({}, {"org.example.Atlas"});
    // No defaults at all is not the same as an empty default list, from which a list holding Atlas
    // would differ.
    AppListEditor allowed(controller(), &AppSettings::allowedApps, std::nullopt, QStringLiteral("Add apps."));
    EXPECT_TRUE(allowed.restoreButton()->isHidden());
    setList({}, {});
    EXPECT_TRUE(allowed.restoreButton()->isHidden());
}

TEST_F(AppListEditorTest, RowsShowTheAppOrThatItIsMissing) {
    setList({});
    auto editor = blockedEditor();
    // An empty list still has one item in the table, the message, so count() is 1 while rows() is
    // empty.
    ASSERT_EQ(editor->table()->count(), 1);
    QListWidgetItem* empty = editor->table()->item(0);
    EXPECT_EQ(empty->text(), QStringLiteral("No apps are blocked."));
    // If the message could be selected, it would look like a choice that can be removed.
    EXPECT_FALSE(empty->flags() & Qt::ItemIsSelectable);
    EXPECT_TRUE(editor->rows().empty());

    // The open editor has to follow the controller. Installed apps come first, so Terminal is item
    // 0 although it is stored second.
    setList({"<b>bold</b>", "org.gnome.Terminal"});
    ASSERT_EQ(editor->table()->count(), 2);
    const auto* installed = qobject_cast<AppRow*>(editor->table()->itemWidget(editor->table()->item(0)));
    const auto* missing = qobject_cast<AppRow*>(editor->table()->itemWidget(editor->table()->item(1)));
    ASSERT_TRUE(installed && missing);
    EXPECT_EQ(installed->nameLabel()->text(), QStringLiteral("Terminal"));
    EXPECT_EQ(installed->statusLabel(), nullptr);
    EXPECT_EQ(missing->statusLabel()->text(), QStringLiteral("Not installed"));
    EXPECT_EQ(missing->nameLabel(), nullptr);
    // The visible row is a widget placed over the item, so the item needs a text of its own for a
    // reader, here the id and the status.
    EXPECT_EQ(editor->table()->item(1)->data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("<b>bold</b>, Not installed"));
    for (const QLabel* label : missing->findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            // By default a QLabel guesses the format, and would show this id as a bold word
            // without its tags.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
}

} // namespace
} // namespace vantorel::testing
