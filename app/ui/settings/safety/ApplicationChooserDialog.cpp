#include "app/ui/settings/safety/ApplicationChooserDialog.h"

#include "app/ui/kit/PlainText.h"
#include "platform/x11/DesktopEntrySet.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

ApplicationChooserDialog::ApplicationChooserDialog(const QString& prompt, QWidget* parent)
    : QDialog(parent), filter_(new QLineEdit), list_(new QListWidget),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel)) {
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
    for (const InstalledApp& app : apps_) {
        // Plain items: names from desktop files are never read as markup.
        auto* item = new QListWidgetItem(app.icon(), app.displayName(), list_);
        item->setToolTip(plainToolTip(QString::fromStdString(app.bundleIdentifier)));
    }
    buttons_->button(QDialogButtonBox::Ok)->setText(prompt);
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(filter_);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons_);
    resize(420, 480);

    connect(filter_, &QLineEdit::textChanged, this, &ApplicationChooserDialog::applyFilter);
    connect(list_, &QListWidget::itemSelectionChanged, this,
            [this] { buttons_->button(QDialogButtonBox::Ok)->setEnabled(!chosenFiles().empty()); });
    connect(list_, &QListWidget::itemActivated, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

std::vector<std::filesystem::path> ApplicationChooserDialog::chosenFiles() const {
    std::vector<std::filesystem::path> files;
    for (int row = 0; row < list_->count(); ++row) {
        const QListWidgetItem* item = list_->item(row);
        if (item->isSelected() && !item->isHidden()) {
            files.push_back(*apps_[static_cast<std::size_t>(row)].url);
        }
    }
    return files;
}

bool ApplicationChooserDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return QDialog::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier) {
        return QDialog::eventFilter(watched, event);
    }
    if (watched == filter_ && key->key() == Qt::Key_Down) {
        const int first = firstShownRow();
        if (first >= 0) {
            QListWidgetItem* current = list_->currentItem();
            // A current row the filter hid is no place to land.
            if (current == nullptr || current->isHidden()) {
                list_->setCurrentRow(first, QItemSelectionModel::ClearAndSelect);
            } else if (!current->isSelected()) {
                current->setSelected(true);
            }
            list_->setFocus(Qt::TabFocusReason);
        }
        return true;
    }
    if (watched == list_ && key->key() == Qt::Key_Up && list_->currentRow() == firstShownRow()) {
        filter_->setFocus(Qt::BacktabFocusReason);
        return true;
    }
    if (watched == list_ && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
        // The selected rows are added, not only the one under the cursor.
        if (!chosenFiles().empty()) {
            accept();
        }
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

int ApplicationChooserDialog::firstShownRow() const {
    for (int row = 0; row < list_->count(); ++row) {
        if (!list_->item(row)->isHidden()) {
            return row;
        }
    }
    return -1;
}

void ApplicationChooserDialog::applyFilter() {
    const QString text = filter_->text().trimmed();
    for (int row = 0; row < list_->count(); ++row) {
        const InstalledApp& app = apps_[static_cast<std::size_t>(row)];
        const bool shown = text.isEmpty() || app.displayName().contains(text, Qt::CaseInsensitive) ||
                           QString::fromStdString(app.bundleIdentifier).contains(text, Qt::CaseInsensitive);
        list_->item(row)->setHidden(!shown);
    }
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!chosenFiles().empty());
}

} // namespace vantorel
