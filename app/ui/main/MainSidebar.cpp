/*
 * Fills a list with the fixed pages and keeps its selection in step with the controller. A click
 * travels through followSelection() to the controller, whose change signal returns to
 * showSelection(); that call blocks the list's signals, which ends the round trip. The badge is
 * stored as item data by showBadge(), and the delegate reads it from there when it paints. Enum
 * values double as row numbers, so the items must stay in that order.
 */
#include "app/ui/main/MainSidebar.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/AppAssets.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/kit/Translation.h"

#include <QApplication>
#include <QLocale>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <array>

namespace vantorel {
namespace {

// Rows are added in this order, and row() finds them by the enum's number, so the position of each
// entry has to equal its numeric value.
constexpr std::array<SidebarItem, 3> pages{SidebarItem::overview, SidebarItem::devices, SidebarItem::log};
constexpr int rowHeight = 30;
constexpr int iconSide = 16;
constexpr int padding = 10;

// Draws a row as the platform does its selection, then the symbol, title and badge in the
// colours the selection calls for.
class SidebarRowDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // Text and icon are removed from a copy of the option, so the style paints just the
        // background and selection. Leaving them in would draw both twice.
        QStyleOptionViewItem base = option;
        initStyleOption(&base, index);
        base.text.clear();
        base.icon = QIcon();
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);

        const bool prominent = (option.state & QStyle::State_Selected) != 0;
        const QPalette& palette = option.palette;
        const QColor iconColour = selectionForeground(palette, prominent, palette.color(QPalette::Highlight));
        const QColor titleColour = selectionForeground(palette, prominent, palette.color(QPalette::Text));
        const QColor badgeColour = selectionForeground(palette, prominent, secondaryText(palette));

        // For a row 200 wide starting at 0, the area runs from 10 with a width of 180, the icon
        // starts at 10, and the text at 10 + 16 + 8 = 34.
        const QRect area = option.rect.adjusted(padding, 0, -padding, 0);
        // The extra 1 makes up for QRect rounding its centre down. In a row 30 high the centre is
        // 14, so the icon starts at 14 - 8 + 1 = 7 and leaves 7 pixels above and below.
        const QRect iconRect(area.left(), area.center().y() - iconSide / 2 + 1, iconSide, iconSide);
        const QString symbol = index.data(Qt::UserRole).toString();
        // Has the symbol rendered for the screen's pixel density; with no widget to ask, a ratio
        // of 1 is assumed.
        const qreal ratio = widget != nullptr ? widget->devicePixelRatioF() : 1.0;
        painter->drawPixmap(iconRect.topLeft(),
                            SymbolIcons::tinted(symbol, QSize(iconSide, iconSide), iconColour, ratio));

        // The painter is shared with the other rows, so the font and pen set below must be put
        // back.
        painter->save();
        QRect textArea = area.adjusted(iconSide + 8, 0, 0, 0);
        const QString badge = index.data(MainSidebar::badgeRole).toString();
        if (!badge.isEmpty()) {
            const QFont badgeFont = textStyleFont(TextStyle::callout);
            painter->setFont(badgeFont);
            painter->setPen(badgeColour);
            const int badgeWidth = QFontMetrics(badgeFont).horizontalAdvance(badge);
            painter->drawText(textArea, Qt::AlignRight | Qt::AlignVCenter, badge);
            // The title gives up the badge's width plus a gap of 4, so a long title is shortened
            // with an ellipsis before it reaches the number.
            textArea.setRight(textArea.right() - badgeWidth - 4);
        }
        painter->setFont(option.font);
        painter->setPen(titleColour);
        const QString title = index.data(Qt::DisplayRole).toString();
        painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(option.font).elidedText(title, Qt::ElideRight, textArea.width()));
        painter->restore();
    }

    // Fixes the height whatever the font or style suggests; only the width comes from the base
    // class.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        return {QStyledItemDelegate::sizeHint(option, index).width(), rowHeight};
    }
};

} // namespace

MainSidebar::MainSidebar(ReceiverController& controller, QWidget* parent)
    : QListWidget(parent), controller_(controller) {
    // A view does not own its delegate, so the parent passed here is what deletes it.
    setItemDelegate(new SidebarRowDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    // The first row keeps clear of the window's top edge; the margin takes the list's colour.
    setViewportMargins(0, 8, 0, 0);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setMinimumWidth(narrowestColumn);
    setMaximumWidth(widestColumn);
    setAccessibleName(tr("Sidebar"));
    for (const SidebarItem item : pages) {
        auto* row = new QListWidgetItem(title(item), this);
        row->setData(Qt::UserRole, symbol(item));
        // The page itself is kept under its own role, next to the symbol in UserRole and the badge
        // in UserRole + 1. followSelection() reads it back.
        row->setData(Qt::UserRole + 2, static_cast<int>(item));
    }
    showSelection();
    showBadge();
    connect(this, &QListWidget::itemSelectionChanged, this, &MainSidebar::followSelection);
    connect(&controller_, &ReceiverController::sidebarSelectionChanged, this, &MainSidebar::showSelection);
    // The count follows the device list and the connections alike.
    connect(&controller_, &ReceiverController::devicesChanged, this, &MainSidebar::showBadge);
    connect(&controller_, &ReceiverController::connectedHostsChanged, this, &MainSidebar::showBadge);
}

QString MainSidebar::title(SidebarItem item) {
    switch (item) {
    case SidebarItem::overview:
        return tr("Overview");
    case SidebarItem::devices:
        return tr("Devices");
    case SidebarItem::log:
        return tr("Log");
    }
    // Reached only for a value outside the enum; a new page needs its own case here, in symbol()
    // and in the pages array.
    return {};
}

QString MainSidebar::symbol(SidebarItem item) {
    switch (item) {
    case SidebarItem::overview:
        return QStringLiteral("gauge.with.dots.needle.33percent");
    case SidebarItem::devices:
        return QStringLiteral("iphone");
    case SidebarItem::log:
        return QStringLiteral("list.bullet.rectangle");
    }
    return {};
}

// QListWidget::item() returns null for a number without a row, and the callers here use the result
// unchecked.
QListWidgetItem* MainSidebar::row(SidebarItem item) const {
    return QListWidget::item(static_cast<int>(item));
}

// Missing data converts to an empty string, which is how a row without a badge reads.
QString MainSidebar::badgeText(SidebarItem item) const {
    return row(item)->data(badgeRole).toString();
}

QSize MainSidebar::sizeHint() const {
    return {idealColumn, QListWidget::sizeHint().height()};
}

void MainSidebar::showSelection() {
    // Keeps itemSelectionChanged from firing, so a selection that came from the controller is not
    // reported back to it.
    const QSignalBlocker blocker(this);
    QListWidgetItem* selected = row(controller_.sidebarSelection());
    setCurrentItem(selected, QItemSelectionModel::ClearAndSelect);
    viewport()->update();
}

void MainSidebar::showBadge() {
    QListWidgetItem* devices = row(SidebarItem::devices);
    const auto count = static_cast<std::int64_t>(controller_.connectedDevices().size());
    // No badge is shown for zero. Clearing both roles gives the title its full width again and
    // removes the spoken description.
    if (count == 0) {
        devices->setData(badgeRole, QVariant());
        devices->setData(Qt::AccessibleDescriptionRole, QVariant());
        return;
    }
    // The number is written the way the locale does, so 1234 becomes "1,234" in US English. The
    // description beside it tells screen readers what the bare number counts.
    devices->setData(badgeRole, QLocale().toString(static_cast<qlonglong>(count)));
    devices->setData(Qt::AccessibleDescriptionRole, tr("%n connected", nullptr, countArgument(count)));
}

void MainSidebar::followSelection() {
    const QList<QListWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) {
        // One page is always selected: a click on empty space or a cleared selection changes nothing.
        showSelection();
        return;
    }
    const auto item = static_cast<SidebarItem>(selected.front()->data(Qt::UserRole + 2).toInt());
    // Skips the call when the controller already has this page, as after a click on the selected
    // row.
    if (item != controller_.sidebarSelection()) {
        controller_.setSidebarSelection(item);
    }
}

} // namespace vantorel
