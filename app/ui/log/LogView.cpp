/*
 * Shows the controller's recent log as a table that can be searched, filtered, sorted, copied
 * from, exported and cleared. A change of search, filter or sort order and the controller's
 * recentLogChanged signal all end in reload(), which asks the view model for the rows to show and
 * resets the table model with them. A reset loses the table's selection, so the chosen entries are
 * remembered by id in selection_ and selected again afterwards. A task that runs each minute
 * renews the Time column when the date changes without a scan.
 */
#include "app/ui/log/LogView.h"

#include "app/controller/ControllerClock.h"
#include "app/controller/ReceiverController.h"
#include "app/history/CSVLogger.h"
#include "app/output/VisibleCode.h"
#include "app/output/widgets/ControlMarks.h"
#include "app/runtime/SecureFile.h"
#include "app/ui/kit/ConfirmationDialog.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/LogOutcome.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/ResultLabel.h"
#include "app/ui/kit/SearchField.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/kit/SymbologyName.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/log/LogTimeTexts.h"
#include "app/ui/log/ModalAnswers.h"
#include "app/ui/log/TextClipboard.h"
#include "core/base/TimeZone.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>

namespace vantorel {

namespace {

// Codes are cut in the middle: their two ends are what tells them apart. Control pictures the
// font has no glyph for are drawn as labelled marks.
class MiddleElisionDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Texts that need no marks take the ordinary path. For the others the style draws the cell
    // without its text, which gives the background and the selection, and the marked text goes on
    // top.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        if (!ControlMarks::needed(item.font, item.text)) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QString text = item.text;
        // The text has to be gone before the style draws the cell, or it would appear twice, once
        // without its marks.
        item.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        // Leaves 3 pixels free on each side, and the text is cut to what remains: a text area 150
        // wide leaves 144.
        const QRect area =
            style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget).adjusted(3, 0, -3, 0);
        const QColor colour = item.state.testFlag(QStyle::State_Selected)
                                  ? item.palette.color(QPalette::HighlightedText)
                                  : item.palette.color(QPalette::Text);
        ControlMarks::draw(*painter, area, item.font,
                           ControlMarks::elidedMiddle(item.font, text, area.width()), colour);
    }

  protected:
    // The base class calls this from its own paint() as well, so codes without marks are cut in
    // the middle too.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideMiddle;
    }
};

using Column = LogViewModel::Column;

// The title is the English source text, translated only when headerData() is asked for it. Widths
// are in pixels.
struct ColumnLayout {
    const char* title;
    int minimumWidth;
    int idealWidth;
};

// The entries stand in the order of LogViewModel::Column, because a column's number is used as the
// index here.
constexpr std::array<ColumnLayout, LogViewModel::columnCount> columns{{
    {QT_TRANSLATE_NOOP("LogView", "Time"), 76, 88},
    {QT_TRANSLATE_NOOP("LogView", "Device"), 90, 130},
    {QT_TRANSLATE_NOOP("LogView", "Code"), 120, 150},
    {QT_TRANSLATE_NOOP("LogView", "Type"), 60, 76},
    {QT_TRANSLATE_NOOP("LogView", "Result"), 150, 236},
    {QT_TRANSLATE_NOOP("LogView", "App"), 60, 84},
}};

// Must differ from ResultLabelDelegate::resultRole, as data() answers both.
constexpr int idRole = Qt::UserRole + 41;

QString logText(const char* text) {
    return QCoreApplication::translate("LogView", text);
}

} // namespace

// The rows the view model gives, as table cells.
class LogTableModel final : public QAbstractTableModel {
  public:
    explicit LogTableModel(QObject* parent) : QAbstractTableModel(parent), times_(&LogViewModel::timeText) {}

    // `log` is the whole log, of which `rows` are the shown entries.
    void setRows(std::vector<LogEntry> rows, const std::vector<LogEntry>& log, const QDateTime& now) {
        // The rows and the times change together between the two reset calls, so the view never
        // pairs new rows with an old day. What refresh() returns does not matter here, since every
        // cell is read again after a reset.
        beginResetModel();
        rows_ = std::move(rows);
        times_.refresh(now, log);
        endResetModel();
    }
    // A new day (or zone) with no new scan: the times read anew where they stand, keeping the
    // selection and the reader's place in the table.
    void followTheDay(const QDateTime& now, const std::vector<LogEntry>& log) {
        // With no rows the last index would be row -1, so an empty table sends nothing. The signal
        // covers the Time column alone, as no other cell depends on the day.
        if (times_.refresh(now, log) && !rows_.empty()) {
            const auto time = static_cast<int>(Column::time);
            emit dataChanged(index(0, time), index(static_cast<int>(rows_.size()) - 1, time));
        }
    }
    const std::vector<LogEntry>& rows() const { return rows_; }
    const LogTimeTexts& times() const { return times_; }

    int rowCount(const QModelIndex& parent) const override {
        // A table's cells have no children, so any valid parent has no rows.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : LogViewModel::columnCount;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < LogViewModel::columnCount) {
            return logText(columns[static_cast<std::size_t>(section)].title);
        }
        return {};
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount({})) {
            return {};
        }
        const LogEntry& entry = rows_[static_cast<std::size_t>(index.row())];
        const auto column = static_cast<Column>(index.column());
        const QPalette palette;
        switch (role) {
        case idRole:
            return QString::fromStdString(entry.id.description());
        case Qt::DisplayRole:
            return display(entry, column);
        case Qt::ToolTipRole:
            // The Result column repeats its text as a tooltip, so it can be read in full when the
            // column is too narrow.
            return column == Column::result ? plainToolTip(resultText(entry)) : QVariant();
        case ResultLabelDelegate::resultRole:
            return static_cast<int>(entry.result);
        case Qt::FontRole:
            return column == Column::code ? QVariant(monospacedFont(TextStyle::body)) : QVariant();
        case Qt::ForegroundRole:
            if (column == Column::time || column == Column::type) {
                return secondaryText(palette);
            }
            // Fades the dash that display() puts in place of a missing app.
            if (column == Column::app && !entry.targetApp) {
                return tertiaryText(palette);
            }
            return {};
        default:
            return {};
        }
    }

  private:
    QVariant display(const LogEntry& entry, Column column) const {
        switch (column) {
        case Column::time:
            return times_.text(entry);
        case Column::device:
            return QString::fromStdString(entry.deviceName);
        case Column::code:
            return QString::fromStdString(visibleCode(entry.code));
        case Column::type:
            return symbologyName(entry.symbology);
        case Column::result:
            return resultText(entry);
        case Column::app:
            return entry.targetApp ? QString::fromStdString(*entry.targetApp) : QStringLiteral("\u2014");
        }
        return {};
    }

    std::vector<LogEntry> rows_;
    // Cells are asked for from const calls; the texts are only a cache.
    mutable LogTimeTexts times_;
};

// Builds the toolbar, the table and the empty page, and connects them before the first reload()
// fills the table. That reload uses the pages, the buttons and the selection model, so it has to
// stay at the end.
LogView::LogView(ReceiverController& controller, std::shared_ptr<TextClipboard> clipboard, QWidget* parent)
    : QWidget(parent), controller_(controller), clipboard_(std::move(clipboard)),
      tableModel_(new LogTableModel(this)), search_(new SearchField(this)), filter_(new QComboBox(this)),
      export_(new QToolButton(this)), clear_(new QToolButton(this)), pages_(new QStackedWidget(this)),
      table_(new QTableView(this)) {
    setWindowTitle(logText("Log"));

    search_->setPlaceholderText(logText("Search codes, devices, apps"));
    // Readers do not speak the placeholder.
    search_->setAccessibleName(search_->placeholderText());
    search_->setClearButtonEnabled(true);
    for (const auto choice : {LogViewModel::ResultFilter::all, LogViewModel::ResultFilter::typed,
                              LogViewModel::ResultFilter::notTyped, LogViewModel::ResultFilter::rejected}) {
        // Each choice carries its filter value as item data, which the handler below reads, so the
        // items can be put in another order without touching it.
        filter_->addItem(LogViewModel::filterTitle(choice), static_cast<int>(choice));
    }
    filter_->setAccessibleName(logText("Result"));
    filter_->setToolTip(logText("Show only some results"));
    filter_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    export_->setText(logText("Export CSV\u2026"));
    export_->setToolTip(logText("Export CSV\u2026"));
    export_->setIcon(SymbolIcons::icon(QStringLiteral("square.and.arrow.up")));
    export_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    clear_->setText(logText("Clear Log\u2026"));
    clear_->setToolTip(logText("Clear Log\u2026"));
    clear_->setIcon(SymbolIcons::icon(QStringLiteral("trash")));
    clear_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(search_, 1);
    toolbar->addWidget(filter_);
    toolbar->addWidget(export_);
    toolbar->addWidget(clear_);

    // Has to come before the section widths and the selectionChanged connection below: the header
    // has no sections without a model, and setModel() gives the table a new selection model.
    // Setting another model later would lose that connection.
    table_->setModel(tableModel_);
    table_->setAccessibleName(windowTitle());
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table, as it leaves any other control; the arrow keys go from cell to cell.
    table_->setTabKeyNavigation(false);
    // The table does not take ownership of a delegate set for a column, so both get it as their
    // parent.
    table_->setItemDelegateForColumn(static_cast<int>(Column::result), new ResultLabelDelegate(table_));
    table_->setItemDelegateForColumn(static_cast<int>(Column::code), new MiddleElisionDelegate(table_));
    table_->setWordWrap(false);
    table_->setShowGrid(false);
    table_->setAlternatingRowColors(true);
    table_->verticalHeader()->hide();
    table_->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = table_->horizontalHeader();
    header->setStretchLastSection(true);
    // Over the cells' left-aligned text, not centred above it.
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The header knows one minimum for all sections, so it gets the smallest of the columns'
    // minimums, 60. The sectionResized handler below holds the wider columns to their own.
    header->setMinimumSectionSize(columns[3].minimumWidth);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(static_cast<int>(Column::time), Qt::DescendingOrder);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        header->resizeSection(static_cast<int>(i), columns[i].idealWidth);
    }
    // The ideal width is too tight for an older entry's date in most desktop fonts.
    const QDateTime wide(QDate(2000, 12, 28), QTime(12, 58, 58));
    // Formats a date in late December against a moment one year later, so it comes out as an older
    // entry's text and not as one of today's. The column gets that width plus 16 pixels, but at
    // least its ideal 88: a text 110 wide gives 126.
    const QString widestTime =
        LogViewModel::timeText(static_cast<double>(wide.toSecsSinceEpoch()), wide.addYears(1));
    header->resizeSection(
        static_cast<int>(Column::time),
        std::max(columns[0].idealWidth, table_->fontMetrics().horizontalAdvance(widestTime) + 16));
    connect(header, &QHeaderView::sectionResized, this, [header](int section, int, int size) {
        const int minimum = columns[static_cast<std::size_t>(section)].minimumWidth;
        // Resizing here calls this handler again, and the strict comparison ends it there: Time
        // dragged to 50 is set to 76, and the second call finds 76 not below 76.
        if (size < minimum) {
            header->resizeSection(section, minimum);
        }
    });
    connect(header, &QHeaderView::sectionClicked, this, &LogView::sortBy);
    // The viewport is watched and not the table, because its width is what the columns share,
    // without the frame and the scroll bar.
    table_->viewport()->installEventFilter(this);

    auto* empty = new QWidget(pages_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto* emptySymbol = new QLabel(empty);
    emptySymbol->setPixmap(SymbolIcons::tinted(QStringLiteral("list.bullet.rectangle"), QSize(40, 40),
                                               secondaryText(palette()), devicePixelRatioF()));
    emptySymbol->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptySymbol);
    auto* emptyTitle = new QLabel(empty);
    setPlainText(*emptyTitle, logText("No Scans Yet"));
    emptyTitle->setFont(textStyleFont(TextStyle::title2));
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(emptyTitle);
    auto* emptyText = new QLabel(empty);
    setPlainText(*emptyText, logText("Every scan from your iPhone is listed here, typed or not."));
    setForeground(*emptyText, secondaryText(palette()));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addStretch(1);
    // The empty page must be added first: reload() finds it as page 0.
    pages_->addWidget(empty);
    pages_->addWidget(table_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(toolbar);
    layout->addWidget(pages_, 1);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        model_.setSearch(text);
        reload();
    });
    connect(filter_, &QComboBox::currentIndexChanged, this, [this] {
        model_.setFilter(static_cast<LogViewModel::ResultFilter>(filter_->currentData().toInt()));
        reload();
    });
    // Queued: a screen reader that presses a tool button waits until its click returns, which the
    // dialog each one opens would hold off until it closed.
    connect(export_, &QToolButton::clicked, this, &LogView::exportCSV, Qt::QueuedConnection);
    connect(clear_, &QToolButton::clicked, this, &LogView::requestClear, Qt::QueuedConnection);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LogView::followSelection);
    connect(table_, &QTableView::customContextMenuRequested, this, &LogView::showContextMenu);
    // Works only while the table itself has the focus, so Copy in the search field still copies
    // that field's text.
    auto* copy = new QShortcut(QKeySequence::Copy, table_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, &LogView::copySelection);
    connect(&controller_, &ReceiverController::recentLogChanged, this, &LogView::reload);
    reload();
    followTheClock();
}

LogView::~LogView() = default;

// Now in the system's zone, from the controller's clock if it has one, else from the system clock.
// Both count in seconds, hence the division: 1500 milliseconds are 1.5.
QDateTime LogView::localNow() const {
    const std::shared_ptr<ControllerClock>& clock = controller_.clock();
    return LogTimeTexts::localAt(clock ? clock->now()
                                       : static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

void LogView::followTheClock() {
    // Today's entries show seconds, older ones their day: past midnight, with no scan to reload
    // the table, yesterday's would still read as a bare time.
    if (const std::shared_ptr<Scheduler>& scheduler = controller_.scheduler()) {
        // Each run sets up the next one through the queued call at its end. Without a scheduler
        // there are no ticks, and the times follow the day only when the table reloads.
        dayTick_ = scheduler->schedule(std::chrono::minutes(1), [this] {
            const QDateTime now = localNow();
            // A tick on the same date leaves the table alone.
            if (now.date() != tableModel_->times().day()) {
                tableModel_->followTheDay(now, controller_.recentLog());
            }
            // The next tick once this one is done: replacing a task cancels it.
            QMetaObject::invokeMethod(this, &LogView::followTheClock, Qt::QueuedConnection);
        });
    }
}

const LogTimeTexts& LogView::timeTexts() const {
    return tableModel_->times();
}

bool LogView::showsEmptyState() const {
    return pages_->currentWidget() != table_;
}

bool LogView::eventFilter(QObject* watched, QEvent* event) {
    // The event is only noticed here and then passed on, so the viewport still handles its own
    // resize.
    if (watched == table_->viewport() && event->type() == QEvent::Resize) {
        fitResultColumn();
    }
    return QWidget::eventFilter(watched, event);
}

// Gives the Result column the width the other columns leave, but never less than its ideal width.
// With Time, Device, Code and Type taking 456 together and App's 84, a viewport 900 wide leaves
// 360 for Result. One 700 wide would leave 160, so Result stays at 236 and the table scrolls
// sideways.
void LogView::fitResultColumn() {
    QHeaderView* header = table_->horizontalHeader();
    const auto result = static_cast<int>(Column::result);
    const auto app = static_cast<int>(Column::app);
    // App is the last section and stretches, so its present size may include spare room that
    // belongs to Result. Its ideal width is counted instead.
    int taken = columns[static_cast<std::size_t>(app)].idealWidth;
    for (int section = 0; section < LogViewModel::columnCount; ++section) {
        if (section != result && section != app) {
            taken += header->sectionSize(section);
        }
    }
    header->resizeSection(result, std::max(columns[static_cast<std::size_t>(result)].idealWidth,
                                           table_->viewport()->width() - taken));
}

void LogView::reload() {
    // The table goes with the last entry, and the buttons grey out: the keyboard focus one of
    // them held (kept for the window while a confirmation was up) goes to the search field, not
    // to whatever unnamed container Qt would find next.
    QWidget* focused = window()->focusWidget();
    // Asked before anything changes, since switching pages or disabling a button can already move
    // the focus elsewhere.
    const bool holdsFocus = focused != nullptr && (focused == table_ || table_->isAncestorOf(focused) ||
                                                   focused == export_ || focused == clear_);
    // While this is set, followSelection() ignores what the selection model reports, so selecting
    // the rows again is not taken for the user's doing.
    reloading_ = true;
    tableModel_->setRows(model_.rows(controller_.recentLog()), controller_.recentLog(), localNow());
    QItemSelection restored;
    for (int row = 0; row < tableModel_->rowCount({}); ++row) {
        // Rows may have moved or gone, so they are matched by entry id. The ids of entries that
        // the search or filter hides stay in selection_, and their rows are selected again once
        // they show.
        if (selection_.contains(tableModel_->rows()[static_cast<std::size_t>(row)].id)) {
            // Spans the first to the last column, as a row counts as selected only when all its
            // cells are.
            restored.select(tableModel_->index(row, 0),
                            tableModel_->index(row, LogViewModel::columnCount - 1));
        }
    }
    table_->selectionModel()->select(restored, QItemSelectionModel::ClearAndSelect);
    reloading_ = false;
    // Goes by the whole log and not by the rows shown: a search that finds nothing leaves an empty
    // table up, not the page that says there are no scans.
    pages_->setCurrentWidget(controller_.recentLog().empty() ? pages_->widget(0) : table_);
    updateButtons();
    // Checked after the page and the buttons are updated, as those steps hide or disable the
    // widget. Visibility is asked relative to this view, so the answer is also right while the
    // view itself is hidden.
    if (holdsFocus && !(focused->isVisibleTo(this) && focused->isEnabled())) {
        search_->setFocus(Qt::OtherFocusReason);
    }
}

void LogView::followSelection(const QItemSelection& selected, const QItemSelection& deselected) {
    if (reloading_) {
        return;
    }
    // Only what the user changed among the shown rows; hidden selected entries stay selected.
    for (const QModelIndex& index : deselected.indexes()) {
        selection_.erase(tableModel_->rows()[static_cast<std::size_t>(index.row())].id);
    }
    for (const QModelIndex& index : selected.indexes()) {
        selection_.insert(tableModel_->rows()[static_cast<std::size_t>(index.row())].id);
    }
}

void LogView::updateButtons() {
    // Counts the whole log, so a search without hits does not grey out the buttons.
    const bool hasScans = !controller_.recentLog().empty();
    export_->setEnabled(hasScans);
    clear_->setEnabled(hasScans);
}

void LogView::sortBy(int section) {
    const auto column = static_cast<Column>(section);
    QHeaderView* header = table_->horizontalHeader();
    // The header moves its arrow by itself on a click, so for a column that cannot be sorted it is
    // put back to the order in use.
    if (!LogViewModel::isSortable(column)) {
        const QSignalBlocker blocker(header);
        header->setSortIndicator(static_cast<int>(model_.sortColumn()),
                                 model_.sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
        return;
    }
    // A new column starts ascending, and a click on the current one turns it round: with the table
    // sorted by Time, a click on Device sorts it ascending and a second click descending.
    const bool ascending = column == model_.sortColumn() ? !model_.sortAscending() : true;
    model_.setSortOrder(column, ascending);
    {
        // Blocked so that setting the arrow does not send the header's own change signals.
        const QSignalBlocker blocker(header);
        header->setSortIndicator(section, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    }
    reload();
}

// The entries a context menu acts on: every selected row when the click was on one of them, else
// only the row clicked, and none when it was below the rows. Selected entries that are hidden are
// left out, since the table's selection holds shown rows only.
std::set<Uuid> LogView::contextIds(const QModelIndex& index) const {
    if (!index.isValid()) {
        return {};
    }
    if (table_->selectionModel()->isRowSelected(index.row(), {})) {
        std::set<Uuid> shown;
        for (const QModelIndex& row : table_->selectionModel()->selectedRows()) {
            shown.insert(tableModel_->rows()[static_cast<std::size_t>(row.row())].id);
        }
        return shown;
    }
    return {tableModel_->rows()[static_cast<std::size_t>(index.row())].id};
}

void LogView::showContextMenu(const QPoint& position) {
    // The position is in the viewport's coordinates, which is what indexAt() expects and why the
    // viewport maps it to the screen below.
    const std::set<Uuid> ids = contextIds(table_->indexAt(position));
    QMenu menu(this);
    QAction* copy = menu.addAction(logText("Copy Code"));
    copy->setEnabled(!ids.empty());
    // The ids are copied into the handler. The menu runs its own event loop, in which a scan can
    // reload the table, and ids still name the same entries where row numbers might not.
    connect(copy, &QAction::triggered, this, [this, ids] { copyCodes(ids); });
    menu.exec(table_->viewport()->mapToGlobal(position));
}

void LogView::copyCodes(const std::set<Uuid>& ids) {
    // Without a text to copy the clipboard keeps what it had.
    if (const auto text = model_.copiedCodes(controller_.recentLog(), ids)) {
        clipboard_->setText(*text);
    }
}

void LogView::copySelection() {
    if (const auto text = LogViewModel::copyCommandText(controller_.recentLog(), selectedIds())) {
        clipboard_->setText(*text);
    }
}

void LogView::exportCSV() {
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const auto chosen = ModalAnswers::saveFileName(
        this, logText("Export CSV\u2026"), LogViewModel::exportFileName(now), logText("CSV files (*.csv)"));
    // No name means the dialog was cancelled, and nothing is written.
    if (!chosen) {
        return;
    }
    // The log is read only after the dialog has closed, so scans that came in while the name was
    // being chosen are taken into account.
    const std::vector<LogEntry> entries = model_.exportRows(controller_.recentLog());
    const std::string bytes = CSVLogger::exportData(entries, TimeZone::current());
    try {
        SecureFile::replaceAtomically(bytes, std::filesystem::path(chosen->toStdString()));
    } catch (const std::exception& error) {
        // Both values go into one arg() call, so a %2 within the file name is not mistaken for the
        // place of the error text. The name is shown without its folder.
        ModalAnswers::showError(
            this, logText("The file \u201c%1\u201d couldn\u2019t be saved. %2")
                      .arg(QFileInfo(*chosen).fileName(), QString::fromLocal8Bit(error.what())));
    }
}

void LogView::requestClear() {
    if (ConfirmationDialog::confirm(
            this, logText("Clear the log?"),
            logText("This removes the scans listed in Vantorel. CSV files you saved are "
                    "not changed."),
            logText("Clear Log"))) {
        // The table is not emptied here; it reloads when the controller sends recentLogChanged.
        controller_.clearLog();
    }
}

} // namespace vantorel
