/*
 * Drives the log page through its widgets and reads it back through the table's model. A test adds
 * entries to the controller's persisted log and publishes them; the view, made on first use,
 * follows what is published. Answers for the file dialog and the confirmation are set before the
 * step that asks for them, and copied texts land in a recording clipboard. Clock and scheduler are
 * moved by hand, so midnight comes when a test wants it. A confirmed clear finishes after a save
 * on another thread, so the tests wait for its result.
 */
#include "app/ui/log/LogView.h"
#include "app/history/CSVLogger.h"
#include "app/ui/kit/ConfirmationDialog.h"
#include "app/ui/log/LogTimeTexts.h"
#include "app/ui/log/ModalAnswers.h"
#include "app/ui/log/TextClipboard.h"
#include "core/base/TimeZone.h"

#include "app/controller/controller/ControllerFixture.h"
#include "app/ui/ReaderChecks.h"
#include "app/ui/Screenshots.h"
#include "app/ui/XServer.h"
#include "support/TestServices.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace vantorel {
namespace {

// Keeps the texts in the order they were set, so a test can also see that a copy with nothing in
// it added none.
class FakeClipboard final : public TextClipboard {
  public:
    void setText(const QString& text) override { texts.push_back(text); }
    std::vector<QString> texts;
};

// Binary mode keeps line ends and the byte-order mark as they are on disk, for comparing byte by
// byte.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class LogViewTest : public testing::ControllerFixture {
  protected:
    // The prepared answers are static and outlive a test, so they are reset on both sides of it.
    LogViewTest() { ModalAnswers::reset(); }
    ~LogViewTest() override { ModalAnswers::reset(); }

    // Puts the entry at the front whatever its date, so callers add in rising date order to keep
    // the log newest first. The entry added last is therefore row 0 until a sort changes that.
    LogEntry add(std::string code, double date, AckResult result,
                 std::optional<std::string> app = std::nullopt) {
        LogEntry entry;
        entry.id = Uuid::random();
        entry.scanId = Uuid::random();
        entry.date = date;
        entry.deviceId = "a1b2c3d4";
        entry.deviceName = "Ana's iPhone";
        entry.code = std::move(code);
        entry.symbology = "ean13";
        entry.quantity = 1;
        entry.result = result;
        entry.targetApp = std::move(app);
        // Newest first.
        auto& log = controller().persisted().log;
        log.insert(log.begin(), entry);
        // Changing the persisted log is not enough: the view learns of the entry from the
        // published state.
        controller().publishPersistedState();
        return entry;
    }

    // Made on first use, so a test can set the clock and fill the log beforehand.
    LogView& view() {
        if (!view_) {
            view_ = std::make_unique<LogView>(controller(), clipboard);
        }
        return *view_;
    }

    int shownRows() { return view().table()->model()->rowCount(); }
    QString cell(int row, LogViewModel::Column column, int role = Qt::DisplayRole) {
        QAbstractItemModel* model = view().table()->model();
        return model->data(model->index(row, static_cast<int>(column)), role).toString();
    }
    // Replaces the selection. The Rows flag widens the index in column 0 to its whole row, and
    // Select adds each row to those before it.
    void select(std::initializer_list<int> rows) {
        QItemSelectionModel* selection = view().table()->selectionModel();
        selection->clear();
        for (int row : rows) {
            selection->select(view().table()->model()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    ::vantorel::testing::TemporaryDirectory exports;
    // Declared last and so destroyed first, while the base fixture and the controller it was given
    // still exist.
    std::unique_ptr<LogView> view_;
};

TEST_F(LogViewTest, EmptyLogShowsNoScansAndDisablesExportAndClear) {
    EXPECT_TRUE(view().showsEmptyState());
    EXPECT_FALSE(view().exportButton()->isEnabled());
    EXPECT_FALSE(view().clearButton()->isEnabled());
    EXPECT_TRUE(view().searchField()->isEnabled());
    EXPECT_TRUE(view().filterPicker()->isEnabled());

    add("ALPHA", 100, AckResult::typed);
    EXPECT_FALSE(view().showsEmptyState());
    EXPECT_TRUE(view().exportButton()->isEnabled());
    EXPECT_TRUE(view().clearButton()->isEnabled());

    // A search that matches nothing keeps the table with its headers.
    view().searchField()->setText("nothing like it");
    // The empty state depends on the log itself, not on how many rows pass the search.
    EXPECT_FALSE(view().showsEmptyState());
    EXPECT_EQ(shownRows(), 0);
}

TEST_F(LogViewTest, CellsShowPlainValuesAndADashForNoApp) {
    add("A\tB", 100, AckResult::rejected, "<b>Mail</b>");
    add("CODE", 200, AckResult::typed);
    using Column = LogViewModel::Column;
    // Row 0 is CODE, the later of the two, which was added without an app.
    EXPECT_EQ(cell(0, Column::app), "\u2014");
    EXPECT_EQ(cell(1, Column::app), "<b>Mail</b>");
    // A tab would show as a mere gap, so the cell holds the visible symbol U+2409 in its place.
    EXPECT_EQ(cell(1, Column::code), "A\u2409B");
    EXPECT_EQ(cell(1, Column::type), "EAN-13");
    // The tooltip never reads as markup.
    EXPECT_TRUE(cell(1, Column::result, Qt::ToolTipRole).contains("Rejected"));
    QStringList titles;
    for (int i = 0; i < LogViewModel::columnCount; ++i) {
        titles << view().table()->model()->headerData(i, Qt::Horizontal).toString();
    }
    EXPECT_EQ(titles, QStringList({"Time", "Device", "Code", "Type", "Result", "App"}));
}

// Each title sits over its column's text: cells without an alignment of their own are drawn
// on the left, so a centred title would float between them.
TEST_F(LogViewTest, HeadersAlignWithTheirColumns) {
    add("CODE", 100, AckResult::typed, "Mail");
    QAbstractItemModel* model = view().table()->model();
    const QHeaderView* header = view().table()->horizontalHeader();
    for (int column = 0; column < LogViewModel::columnCount; ++column) {
        const QVariant own = model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole);
        // A title without an alignment of its own takes the header's default, which is why both
        // are looked at.
        const Qt::Alignment title = own.isValid() ? Qt::Alignment(own.toInt()) : header->defaultAlignment();
        const QVariant cellOwn = model->index(0, column).data(Qt::TextAlignmentRole);
        const Qt::Alignment cell = cellOwn.isValid() ? Qt::Alignment(cellOwn.toInt()) : Qt::AlignLeft;
        // The mask leaves out the vertical bits, which may differ without moving the text
        // sideways.
        EXPECT_EQ(title & Qt::AlignHorizontal_Mask, cell & Qt::AlignHorizontal_Mask)
            << model->headerData(column, Qt::Horizontal).toString().toStdString();
    }
}

TEST_F(LogViewTest, HeaderClicksSortOnlyTheSortableColumns) {
    add("OLD", 100, AckResult::typed);
    add("NEW", 200, AckResult::typed);
    view().show();
    QHeaderView* header = view().table()->horizontalHeader();
    EXPECT_EQ(cell(0, LogViewModel::Column::code), "NEW");
    // The point lies five pixels inside the Time section. The log starts newest first, so the
    // first click there turns it to oldest first.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    EXPECT_EQ(cell(0, LogViewModel::Column::code), "OLD");
    const int result = static_cast<int>(LogViewModel::Column::result);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(result) + 5, header->height() / 2));
    EXPECT_EQ(cell(0, LogViewModel::Column::code), "OLD");
    // The refused click on Result must also leave the arrow where it was, or the header would name
    // an order the rows don't have.
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(LogViewTest, CopiesGoToTheClipboardOnlyWhenThereIsSomething) {
    add("FIRST", 100, AckResult::typed);
    add("SECOND", 200, AckResult::logged);
    add("THIRD", 300, AckResult::typed);
    view().show();
    QAbstractItemModel* model = view().table()->model();

    // Table order by code, ascending: FIRST, SECOND, THIRD.
    view().table()->horizontalHeader()->sectionClicked(static_cast<int>(LogViewModel::Column::code));
    select({0, 2});
    // An unselected row copies itself alone; a selected one copies the selection as shown.
    view().copyCodes(view().contextIds(model->index(1, 0)));
    // Row 2 is THIRD, which is selected. Column 3 shows that the click may land in any cell of the
    // row; FIRST and THIRD are copied together.
    view().copyCodes(view().contextIds(model->index(2, 3)));
    // An index outside the rows gives no ids, and the empty copy after it adds no text: the final
    // list has three, not four.
    EXPECT_TRUE(view().contextIds(QModelIndex()).empty());
    view().copyCodes({});

    // The copy command takes the log's order, newest first, with a hidden row too.
    view().filterPicker()->setCurrentIndex(1); // Typed
    // SECOND is hidden by the filter, so rows 0 and 1 are FIRST and THIRD. The search then hides
    // FIRST, which must still be copied.
    select({0, 1});
    view().searchField()->setText("THIRD");
    QApplication::setActiveWindow(&view());
    view().table()->setFocus();
    QTest::keyClick(view().table(), Qt::Key_C, Qt::ControlModifier);
    // Two texts are there from the copies above. If there is no third, the key press did not
    // arrive and the command is called directly, so the list ends the same either way.
    if (clipboard->texts.size() == 2) { // no key focus on this platform
        view().copySelection();
    }
    EXPECT_EQ(clipboard->texts, (std::vector<QString>{"SECOND", "FIRST\nTHIRD", "THIRD\nFIRST"}));
}

TEST_F(LogViewTest, ExportWritesTheShownRowsOldestFirst) {
    const LogEntry older = add("OLDER", 100, AckResult::typed);
    add("HIDDEN", 150, AckResult::rejected);
    const LogEntry newer = add("NEWER", 200, AckResult::duplicate);
    view().filterPicker()->setCurrentIndex(1); // Typed
    const std::filesystem::path target = exports.path() / "log.csv";
    ModalAnswers::setNextFileName(QString::fromStdString(target.string()));
    view().exportCSV();

    const std::vector<LogEntry> expected{older, newer};
    const std::string bytes = readFile(target);
    // The expected bytes come from the same CSV writer, given the two typed rows by hand. This
    // checks which rows are exported and in what order; the header is checked on its own below.
    EXPECT_EQ(bytes, CSVLogger::exportData(expected, TimeZone::current()));
    // The escape \xBF ends at the T because T is no hexadecimal digit. A first title starting with
    // a letter from A to F would be read as part of the escape.
    EXPECT_TRUE(bytes.starts_with(
        "\xEF\xBB\xBFTime,Device,Device ID,Code,Type,Quantity,List,Result,Reason,Detail,App\r\n"));
    EXPECT_LT(bytes.find("OLDER"), bytes.find("NEWER"));
    const QString today = QDate::currentDate().toString("yyyy-MM-dd");
    EXPECT_EQ(ModalAnswers::lastProposedFileName(), "Vantorel-Log-" + today + ".csv");
    EXPECT_EQ(ModalAnswers::takeLastError(), "");
    // The log names devices and scanned codes, so the file is readable and writable by its owner
    // alone.
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // Nothing shown: only the byte-order mark and the header.
    view().searchField()->setText("no such code");
    // The same path again: the second export has to replace the rows of the first, not add to
    // them.
    ModalAnswers::setNextFileName(QString::fromStdString(target.string()));
    view().exportCSV();
    EXPECT_EQ(readFile(target), CSVLogger::exportData({}, TimeZone::current()));
}

TEST_F(LogViewTest, ExportCancelledOrFailedLeavesFilesAsTheyWere) {
    add("CODE", 100, AckResult::typed);
    // No file name stands for a cancelled dialog, which is neither a file nor an error.
    ModalAnswers::setNextFileName(std::nullopt);
    view().exportCSV();
    EXPECT_TRUE(std::filesystem::is_empty(exports.path()));
    EXPECT_EQ(ModalAnswers::takeLastError(), "");

    // The parent folder does not exist, so the file cannot be created. The error names the file,
    // no folder is made for it and the log keeps its entry.
    const std::filesystem::path missing = exports.path() / "no-such-folder" / "log.csv";
    ModalAnswers::setNextFileName(QString::fromStdString(missing.string()));
    view().exportCSV();
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_TRUE(ModalAnswers::takeLastError().contains("log.csv"));
    EXPECT_EQ(controller().recentLog().size(), 1u);
}

TEST_F(LogViewTest, ClearAsksFirstAndKeepsTodaysTotals) {
    add("CODE", clock->wall, AckResult::typed);
    // The totals count four while the log holds one entry, so totals worked out again from the log
    // would be noticed. The day key uses the fixture's clock and zone, which makes them today's.
    controller().persisted().totals = DailyTotals{DailyTotals::dayKey(clock->wall, clock->zone), 4, 1, 0};
    controller().publishPersistedState();
    const DailyTotals totals = controller().todayTotals();
    // Drops what the setup recorded, so the list below holds just what the clear button caused.
    events.clear();

    ConfirmationDialog::setNextAnswer(false);
    view().clearButton()->click();
    // Work queued by the click gets its chance to run before the test concludes that nothing
    // changed.
    QApplication::processEvents();
    EXPECT_EQ(controller().recentLog().size(), 1u);
    EXPECT_TRUE(events.empty());

    ConfirmationDialog::setNextAnswer(true);
    view().clearButton()->click();
    // The window shows the log emptied once the clear is saved, off the GUI thread.
    EXPECT_TRUE(QTest::qWaitFor([this] { return controller().recentLog().empty(); }, 5000));
    EXPECT_TRUE(controller().persisted().log.empty());
    EXPECT_TRUE(view().showsEmptyState());
    EXPECT_EQ(controller().todayTotals(), totals);
    // Exactly one save is scheduled for a confirmed clear, and none was for the declined one.
    EXPECT_EQ(events, (testing::EventLog{"state save scheduled"}));
}

// Cleared while its table had the keyboard focus, the log hands the focus to the search field,
// which a reader names; also when the window gets the focus back only once the confirmation in
// front of it has closed (Qt would otherwise settle on an unnamed container).
TEST_F(LogViewTest, ClearingTheLogHandsTheTablesFocusToTheSearchField) {
    // The test depends on real window activation and keyboard focus, so it asks for an X server.
    VANTOREL_REQUIRE_X_SERVER();
    for (const bool confirmationInFront : {false, true}) {
        SCOPED_TRACE(confirmationInFront ? "a confirmation in front" : "the log in front");
        // The round before emptied the log, and an empty one has its clear button disabled and no
        // table to focus.
        add("CODE", clock->wall, AckResult::typed);
        LogView log(controller(), clipboard);
        log.resize(880, 480);
        log.show();
        log.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&log));
        EXPECT_EQ(testing::unspokenControls(log), "");
        log.table()->setFocus();
        ASSERT_TRUE(log.table()->hasFocus());
        // Declared outside the condition so that it lives through the clear. Hiding it in the
        // round where it was not shown does nothing.
        QWidget confirmation;
        if (confirmationInFront) {
            confirmation.show();
            confirmation.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&confirmation));
        }

        ConfirmationDialog::setNextAnswer(true);
        log.clearButton()->click();
        // The table goes away once the save is done. In the second round the log window is not the
        // active one at that moment, so the focus has to be right when it is activated again.
        ASSERT_TRUE(QTest::qWaitFor([&log] { return log.showsEmptyState(); }, 5000));
        confirmation.hide();
        log.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&log));
        EXPECT_EQ(QApplication::focusWidget(), log.searchField());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(log.searchField())->text(QAccessible::Name),
                  "Search codes, devices, apps");
    }
}

// "Not typed · Stopped after 1 chara…" was cut while the App column took all the spare width.
// (The longest, "May be partly typed — Vantorel stopped while typing it", needs a wider window;
// its tooltip says it whole.)
TEST_F(LogViewTest, ALongResultShowsWholeAt880Pixels) {
    // The counts 1 and 12345 give a short and a long form of the same note.
    const std::pair<AckReason, LogNote> results[] = {
        {AckReason::receiverError, LogNote::interrupted(1)},
        {AckReason::receiverError, LogNote::interrupted(12345)},
        {AckReason::blockedApp, LogNote::appSwitched()},
    };
    for (const auto& [reason, note] : results) {
        LogEntry entry;
        entry.id = Uuid::random();
        entry.date = 100;
        entry.deviceName = "Warehouse Pixel";
        entry.code = "4006381333931";
        entry.symbology = "ean13";
        entry.result = AckResult::logged;
        entry.reason = reason;
        entry.note = note;
        entry.targetApp = "Spreadsheet";
        controller().persisted().log.push_back(entry);
    }
    controller().publishPersistedState();
    view().resize(880, 640);
    view().show();
    QApplication::processEvents();
    QTableView* table = view().table();
    const int result = static_cast<int>(LogViewModel::Column::result);
    const int app = static_cast<int>(LogViewModel::Column::app);
    // The loop below reads rows 0 to 2, so a wrong count has to stop the test here.
    ASSERT_EQ(table->model()->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(cell(row, LogViewModel::Column::result).toStdString());
        const QModelIndex index = table->model()->index(row, result);
        // The size hint is the width the whole text asks for; a narrower column would cut it.
        EXPECT_LE(static_cast<QAbstractItemView*>(table)->sizeHintForIndex(index).width(),
                  table->columnWidth(result));
    }
    // The width given to Result must not come from squeezing App below its own text, nor from
    // making the table wider than its viewport.
    EXPECT_GE(table->columnWidth(app), table->fontMetrics().horizontalAdvance(QStringLiteral("Spreadsheet")));
    EXPECT_LE(table->horizontalHeader()->length(), table->viewport()->width()) << "no scrolling sideways";
}

// Formatting a time reads the zone files; fifty rows formatted again at each scan added up.
TEST_F(LogViewTest, AScanFormatsOnlyItsOwnRowsTime) {
    const double now = clock->wall;
    for (int i = 0; i < 50; ++i) {
        // Fifty different dates, 20 minutes apart, from 30 hours ago to 13 hours 40 minutes ago.
        add(std::to_string(i), now - 3600.0 * 30 + i * 1200.0, AckResult::typed);
    }
    // As the table asks after each reload: every shown row's time, whether it changed or not.
    const auto askAll = [this] {
        for (int row = 0; row < shownRows(); ++row) {
            cell(row, LogViewModel::Column::time);
        }
    };
    askAll();
    const std::size_t before = view().timeTexts().formatted();
    EXPECT_EQ(before, 50u);

    for (int scan = 1; scan <= 3; ++scan) {
        add("NEW", now + scan, AckResult::typed);
        askAll();
    }
    // The three rounds ask for 51 + 52 + 53 = 156 times, and three of them are new.
    EXPECT_EQ(view().timeTexts().formatted(), before + 3);
    EXPECT_EQ(cell(0, LogViewModel::Column::time), LogViewModel::timeText(now + 3, LogTimeTexts::localAt(now)));
}

// A page left open overnight with no new scan: today's entries show their seconds, and after
// midnight the same rows show their day, with the selection kept.
TEST_F(LogViewTest, TimesFollowTheDayPastMidnight) {
    QDateTime lateEvening = LogTimeTexts::localAt(clock->wall);
    lateEvening.setTime(QTime(23, 59, 30));
    // The clock now stands at 23:59:30, so LATE, 20 seconds earlier, is at 23:59:10 of the same
    // day.
    clock->wall = static_cast<double>(lateEvening.toMSecsSinceEpoch()) / 1000.0;
    const LogEntry older = add("OLDER", clock->wall - 3600.0 * 30, AckResult::typed);
    const LogEntry late = add("LATE", clock->wall - 20, AckResult::typed);
    ASSERT_EQ(shownRows(), 2);
    select({0});

    const auto time = [this](int row) { return cell(row, LogViewModel::Column::time).toStdString(); };
    const std::string evening = LogViewModel::timeText(late.date, LogTimeTexts::localAt(clock->wall)).toStdString();
    EXPECT_EQ(time(0), evening);
    // The hour is left out because its form depends on the locale; the seconds show that the entry
    // counts as today's.
    EXPECT_NE(evening.find("59:10"), std::string::npos) << evening;

    // The clock gives the time and the scheduler runs the timers. The clock moves first, so that
    // the tick finds it at 00:00:30, past midnight.
    clock->advance(std::chrono::minutes(1));
    scheduler->advance(std::chrono::minutes(1));
    QApplication::processEvents();
    const QDateTime morning = LogTimeTexts::localAt(clock->wall);
    // Had the day not changed, the checks after this would prove nothing.
    ASSERT_NE(morning.date(), lateEvening.date());
    EXPECT_EQ(time(0), LogViewModel::timeText(late.date, morning).toStdString());
    EXPECT_NE(time(0), evening);
    EXPECT_EQ(time(1), LogViewModel::timeText(older.date, morning).toStdString());
    EXPECT_EQ(view().selectedIds(), std::set<Uuid>{late.id});

    // The ticks go on: the next midnight is followed too.
    clock->advance(std::chrono::hours(24));
    // The clock is already a day on, so the scheduler needs no full day: a few one-minute ticks
    // are enough for the view to notice.
    for (int minute = 0; minute < 3; ++minute) {
        scheduler->advance(std::chrono::minutes(1));
        QApplication::processEvents();
    }
    EXPECT_EQ(view().timeTexts().day(), LogTimeTexts::localAt(clock->wall).date());
}

// A picture of a busy log for a person to look at.
TEST_F(LogViewTest, ScreenshotOfFiftyRows) {
    VANTOREL_REQUIRE_SERVICE("x11");
    const std::array<AckResult, 4> results{AckResult::typed, AckResult::duplicate, AckResult::logged,
                                           AckResult::rejected};
    const std::array<const char*, 4> symbologies{"ean13", "code128", "qr", "upce"};
    for (int i = 0; i < 50; ++i) {
        LogEntry entry;
        entry.id = Uuid::random();
        entry.date = clock->wall - 3600.0 * 30 + i * 1800.0;
        entry.deviceName = i % 3 == 0 ? "Warehouse Pixel" : "Ana's iPhone";
        entry.code = i % 7 == 0
                         ? "https://example.com/warehouse/north/aisle-12/item/" + std::to_string(1000 + i)
                         : std::to_string(4006381333931LL + i);
        // Symbology and result use the same remainder, so they go in pairs: each ean13 row here is
        // typed and each upce row rejected, apart from the two rows changed below.
        entry.symbology = symbologies[static_cast<std::size_t>(i) % 4];
        entry.result = results[static_cast<std::size_t>(i) % 4];
        if (entry.result == AckResult::rejected) {
            entry.reason = AckReason::blockedApp;
        }
        // Each fifth row has no app, so the picture also shows the dash.
        if (i % 5 != 0) {
            entry.targetApp = i % 2 == 0 ? "Spreadsheet" : "Text Editor";
        }
        if (i == 48) {
            // The literal is split because \x1d would otherwise take in the digits and letters of
            // 10ABC as more of the escape. The code holds a group separator and a tab, which the
            // picture shows as the table draws them.
            entry.code = "(01)09501101\x1d"
                         "10ABC\t42";
            entry.result = AckResult::logged;
            entry.reason = AckReason::cancelled;
            entry.note = LogNote::interrupted(1);
        }
        if (i == 49) {
            // The newest: refused after the app stopped while typing it, the longest reason.
            entry.result = AckResult::logged;
            entry.reason = AckReason::receiverError;
            entry.note = LogNote::receiverStopped();
        }
        // Dates rise with i, so adding at the front keeps the log newest first. The state is
        // published once, after the loop.
        controller().persisted().log.insert(controller().persisted().log.begin(), entry);
    }
    controller().publishPersistedState();
    view().resize(880, 640);
    view().show();
    QApplication::processEvents();
    const QImage shot = view().grab().toImage();
    // Saving the picture is all that is checked; how it looks is left to the person.
    ASSERT_TRUE(shot.save(testing::screenshotPath("log-screen.png")));
}

} // namespace
} // namespace vantorel
