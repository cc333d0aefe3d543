/*
 * Lists the installed apps under a search field and returns the desktop files of the selected
 * ones. apps_ and icons_ share their indices and are filled once; shown_ maps each row of the list
 * to such an index, and chosen_ holds the indices picked. Typing rebuilds the rows and selects
 * again those found in chosen_, while a selection change updates chosen_. The result and the
 * accepting button go by the rows now in the list, so a pick hidden by the search counts again
 * once it is back.
 */
#include "app/ui/settings/safety/ApplicationChooserDialog.h"

#include "app/ui/kit/PlainText.h"
#include "platform/x11/DesktopEntrySet.h"

#include <QAccessible>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace vantorel {

ApplicationChooserDialog::ApplicationChooserDialog(const QString& prompt, QWidget* parent)
    : QDialog(parent), filter_(new QLineEdit), list_(new QListWidget),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel)) {
    // One read of the folders serves both the ids and their resolving, so the two can't disagree.
    const x11::DesktopEntrySet entries = x11::DesktopEntrySet::read(x11::DesktopEntrySet::defaultFolders());
    std::vector<std::string> ids;
    for (const x11::DesktopEntry& entry : entries.installed()) {
        ids.push_back(entry.id);
    }
    apps_ = InstalledApp::resolve(ids, entries);

    setWindowTitle(tr("Choose Apps"));
    filter_->setClearButtonEnabled(true);
    filter_->setPlaceholderText(tr("Search"));
    filter_->setAccessibleName(tr("Search apps"));
    filter_->setAccessibleDescription(tr("Down Arrow moves to the matching apps."));
    list_->setAccessibleName(tr("Apps"));
    // Down leaves the field for the list, Up at the list's top comes back; Return adds.
    filter_->installEventFilter(this);
    list_->installEventFilter(this);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setIconSize(QSize(24, 24));
    list_->setUniformItemSizes(true);
    // Loaded once, as the list is rebuilt at every change of the search text.
    for (const InstalledApp& app : apps_) {
        icons_.push_back(app.icon());
    }
    buttons_->button(QDialogButtonBox::Ok)->setText(prompt);
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(filter_);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons_);
    resize(420, 480);

    connect(filter_, &QLineEdit::textChanged, this, &ApplicationChooserDialog::applyFilter);
    connect(list_, &QListWidget::itemSelectionChanged, this, &ApplicationChooserDialog::rememberChoice);
    // The empty field has not sent textChanged yet, so the first fill is called by hand.
    applyFilter();
    connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The files come in list order, top to bottom, whatever order they were selected in. The apps were
// resolved from the installed entries, so each is expected to have a url.
std::vector<std::filesystem::path> ApplicationChooserDialog::chosenFiles() const {
    std::vector<std::filesystem::path> files;
    for (int row = 0; row < list_->count(); ++row) {
        if (list_->item(row)->isSelected()) {
            files.push_back(*apps_[shown_[static_cast<std::size_t>(row)]].url);
        }
    }
    return files;
}

bool ApplicationChooserDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keys with Shift or Ctrl go on to the widget, so Shift+Down still extends the selection. The
    // keypad modifier is let through because the keypad's Enter and arrows carry it.
    if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier) {
        return QDialog::eventFilter(watched, event);
    }
    if (watched == filter_ && key->key() == Qt::Key_Down) {
        if (list_->count() > 0) {
            // The list first, then its row: a reader speaks the last focus it hears.
            list_->setFocus(Qt::TabFocusReason);
            QListWidgetItem* current = list_->currentItem();
            // A rebuilt list has no current row, so the first is made current and selected.
            if (current == nullptr) {
                list_->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
            } else {
                // The current row stays the same here, so the view has no move to report; the
                // event tells a screen reader which row has the focus.
                current->setSelected(true);
                QAccessibleEvent focus(list_, QAccessible::Focus);
                focus.setChild(list_->currentRow());
                QAccessible::updateAccessibility(&focus);
            }
        }
        return true;
    }
    // currentRow is -1 when there is none, so Up leaves the list then as well.
    if (watched == list_ && key->key() == Qt::Key_Up && list_->currentRow() <= 0) {
        filter_->setFocus(Qt::BacktabFocusReason);
        return true;
    }
    if (watched == list_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        // The selected rows are added, not only the one under the cursor.
        if (!chosenFiles().empty()) {
            accept();
        }
        // Consumed even with nothing selected, so the key doesn't go on to the list or the
        // dialog's default button.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Touches only the apps now listed. If the search shows apps 1 and 3, deselecting the second row
// erases 3, while a pick of app 0 made earlier stays.
void ApplicationChooserDialog::rememberChoice() {
    for (int row = 0; row < list_->count(); ++row) {
        const std::size_t app = shown_[static_cast<std::size_t>(row)];
        if (list_->item(row)->isSelected()) {
            chosen_.insert(app);
        } else {
            chosen_.erase(app);
        }
    }
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!chosenFiles().empty());
}

void ApplicationChooserDialog::applyFilter() {
    // The list holds only the matches: a reader counts and names a list's rows by their place,
    // and rows hidden in between put it a row off.
    const QString text = filter_->text().trimmed();
    // From here until the list is refilled, shown_ and the rows don't match, so nothing may
    // translate a row to an app in between.
    shown_.clear();
    for (std::size_t index = 0; index < apps_.size(); ++index) {
        const InstalledApp& app = apps_[index];
        if (text.isEmpty() || app.displayName().contains(text, Qt::CaseInsensitive) ||
            QString::fromStdString(app.bundleIdentifier).contains(text, Qt::CaseInsensitive)) {
            shown_.push_back(index);
        }
    }
    {
        // Clearing and selecting would otherwise call rememberChoice halfway through, which would
        // erase picks from chosen_ by rows that are not restored yet.
        const QSignalBlocker blocker(list_);
        list_->clear();
        for (const std::size_t index : shown_) {
            const InstalledApp& app = apps_[index];
            // Plain items: names from desktop files are never read as markup.
            auto* item = new QListWidgetItem(icons_[index], app.displayName(), list_);
            item->setToolTip(plainToolTip(QString::fromStdString(app.bundleIdentifier)));
            item->setSelected(chosen_.contains(index));
        }
    }
    // rememberChoice was held off by the blocker, so the button is brought up to date here.
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!chosenFiles().empty());
}

} // namespace vantorel
