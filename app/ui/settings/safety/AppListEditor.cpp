/*
 * Shows one id list of the controller's settings as a table and writes each change back as a whole
 * list. Adding and restoring only write; the controller's settingsChanged then rebuilds the table
 * if the stored list differs from the one last shown. Removing and showing the widget reload by
 * themselves. The selection is held as ids, not rows, so it can be put back after a rebuild.
 */
#include "app/ui/settings/safety/AppListEditor.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/settings/SettingsForm.h"
#include "app/ui/settings/safety/AppRow.h"
#include "app/ui/settings/safety/ApplicationChooser.h"
#include "app/ui/system/Announcer.h"
#include "platform/x11/DesktopEntrySet.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorel {
namespace {

constexpr int idRole = Qt::UserRole;

// The button shows only an icon, so the label serves as both its accessible name and its tooltip.
// It is made without a parent and gets one when the layout takes it in.
QToolButton* symbolButton(const char* symbol, const QString& label) {
    auto* button = new QToolButton;
    button->setAutoRaise(true);
    button->setIcon(SymbolIcons::icon(QString::fromLatin1(symbol)));
    button->setIconSize(QSize(14, 14));
    button->setFixedSize(22, 18);
    button->setAccessibleName(label);
    setPlainToolTip(*button, label);
    return button;
}

} // namespace

// `list` points to a member of AppSettings, so one class can edit any such list. Without
// `defaults` the restore button stays hidden.
AppListEditor::AppListEditor(ReceiverController& controller, AppList list,
                             std::optional<std::vector<std::string>> defaults, QString emptyText,
                             QWidget* parent)
    : QWidget(parent), controller_(controller), list_(list), defaults_(std::move(defaults)),
      emptyText_(std::move(emptyText)), table_(new QListWidget), add_(symbolButton("plus", tr("Add App…"))),
      remove_(symbolButton("minus", tr("Remove Selected Apps"))),
      restore_(new QPushButton(tr("Restore Defaults"))), announcer_(new Announcer(this)) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setAlternatingRowColors(true);
    table_->setFixedHeight(150);
    // The buttons below are the only way to change the list.
    table_->setContextMenuPolicy(Qt::NoContextMenu);
    table_->setDragDropMode(QAbstractItemView::NoDragDrop);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stack->addWidget(table_);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 6, 0, 0);
    bar->setSpacing(0);
    bar->addWidget(add_);
    bar->addWidget(remove_);
    bar->addStretch(1);
    restore_->setFlat(true);
    restore_->setAttribute(Qt::WA_MacSmallSize);
    QFont small = restore_->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    restore_->setFont(small);
    bar->addWidget(restore_);
    stack->addLayout(bar);

    // Queued: a screen reader that presses a tool button waits until its click returns, which the
    // chooser would hold off until it closed.
    connect(add_, &QToolButton::clicked, this, &AppListEditor::addApps, Qt::QueuedConnection);
    connect(remove_, &QToolButton::clicked, this, &AppListEditor::removeSelectedApps);
    connect(restore_, &QPushButton::clicked, this, &AppListEditor::restoreDefaults);
    connect(table_, &QListWidget::itemSelectionChanged, this, &AppListEditor::followSelection);
    // The signal also comes for other settings. Skipping those keeps the table's scroll position
    // and current row, which a rebuild would lose.
    connect(&controller_, &ReceiverController::settingsChanged, this, [this] {
        if (storedList() != shownList_) {
            reload();
        }
    });
    reload();
}

// Gives the settings' own list; addApps and removeSelectedApps copy it before they change it.
const std::vector<std::string>& AppListEditor::storedList() const {
    return controller_.settings().*list_;
}

// The lambda refers to the parameter and moves it away, so it counts on updateSettings calling it
// once and before returning.
void AppListEditor::write(std::vector<std::string> list) {
    updateSettings(controller_, [this, &list](AppSettings& settings) { settings.*list_ = std::move(list); });
}

void AppListEditor::addApps() {
    const auto chosen = ApplicationChooser::chooseApplications(this, tr("Add"));
    if (!chosen) {
        return;
    }
    // Looked up once for all chosen files. A file that yields no id in these folders is skipped
    // without a message.
    const std::vector<std::filesystem::path> folders = x11::DesktopEntrySet::defaultFolders();
    for (const std::filesystem::path& file : *chosen) {
        const std::optional<std::string> id = x11::DesktopEntrySet::idOfFile(file, folders);
        if (!id) {
            continue;
        }
        // Read after the previous write, so an app chosen twice is added once.
        std::vector<std::string> list = storedList();
        if (std::ranges::find(list, *id) != list.end()) {
            continue;
        }
        list.push_back(*id);
        write(std::move(list));
    }
}

void AppListEditor::removeSelectedApps() {
    // The names are gathered before the write, since the write may rebuild rows_ through
    // settingsChanged and the removed apps would be gone from it.
    QStringList removed;
    for (const InstalledApp& app : rows_) {
        if (selection_.contains(app.bundleIdentifier)) {
            removed << app.displayName();
        }
    }
    std::vector<std::string> list = storedList();
    std::erase_if(list, [this](const std::string& id) { return selection_.contains(id); });
    write(std::move(list));
    // Cleared only after erase_if has read it. A reload set off by the write still saw the old
    // selection, so a second one follows to turn the remove button off.
    selection_.clear();
    reload();
    // The button turns off under the focus, which would land on whatever follows; the list is
    // where the user goes on, and the list alone would not say what went.
    table_->setFocus(Qt::OtherFocusReason);
    if (!removed.isEmpty()) {
        announcer_->say(tr("Removed %1").arg(QLocale().createSeparatedList(removed)));
    }
}

// Writes a copy, so the defaults stay at hand for the next time. Without defaults nothing happens.
void AppListEditor::restoreDefaults() {
    if (defaults_) {
        write(*defaults_);
    }
}

// The reload is unconditional: the stored ids may be the same as before while the apps they
// resolve to have changed, which comparing lists would not notice.
void AppListEditor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Apps installed or removed while the window was closed show their new state.
    reload();
}

void AppListEditor::reload() {
    // Clearing the table and selecting items emit itemSelectionChanged. Without this flag
    // followSelection would refill selection_ from a half-built table and drop the ids whose rows
    // are still to come.
    reloading_ = true;
    shownList_ = storedList();
    rows_ = InstalledApp::resolve(shownList_);
    table_->clear();
    if (rows_.empty()) {
        auto* item = new QListWidgetItem(emptyText_, table_);
        // Enabled but not selectable, so the empty text can't be picked as if it were an app.
        item->setFlags(Qt::ItemIsEnabled);
        item->setForeground(secondaryText(table_->palette()));
    }
    for (const InstalledApp& app : rows_) {
        auto* item = new QListWidgetItem(table_);
        const QString id = QString::fromStdString(app.bundleIdentifier);
        item->setData(idRole, id);
        auto* row = new AppRow(app);
        // The item has no text of its own, only a widget on top, so the row's words are handed to
        // accessibility here. The size hint is copied for the same reason: the view doesn't
        // measure item widgets.
        item->setData(Qt::AccessibleTextRole, row->summary());
        item->setSizeHint(row->sizeHint());
        table_->setItemWidget(item, row);
        item->setSelected(selection_.contains(app.bundleIdentifier));
        // followSelection is held off during the rebuild, so the row gets its selected look here.
        row->setEmphasized(item->isSelected());
    }
    reloading_ = false;
    updateButtons();
}

// Rebuilds selection_ from the table after the user changes it. The item with the empty text has
// no AppRow and so adds no id.
void AppListEditor::followSelection() {
    if (reloading_) {
        return;
    }
    selection_.clear();
    for (int index = 0; index < table_->count(); ++index) {
        QListWidgetItem* item = table_->item(index);
        if (auto* row = qobject_cast<AppRow*>(table_->itemWidget(item))) {
            row->setEmphasized(item->isSelected());
            if (item->isSelected()) {
                selection_.insert(item->data(idRole).toString().toStdString());
            }
        }
    }
    updateButtons();
}

void AppListEditor::updateButtons() {
    remove_->setEnabled(!selection_.empty());
    // Order counts in this comparison: with defaults a, b a stored list b, a still shows the
    // button.
    restore_->setVisible(defaults_ && storedList() != *defaults_);
}

} // namespace vantorel
