/*
 * Arranges items in rows that wrap at the available width. Three free functions hold the
 * arithmetic: flowRows breaks sizes into rows, flowSize adds the rows up, and flowPositions turns
 * them into corners. The layout feeds them the ideal sizes of its non-empty items, for the height
 * at a given width, for the size hint and for the final placement. Because all of these share
 * flowRows and the same sizes, the height promised for a width agrees with the rows later placed
 * in it.
 */
#include "app/ui/kit/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantorel {

std::vector<FlowRow> flowRows(const std::vector<QSizeF>& sizes, double maxWidth, double spacing) {
    std::vector<FlowRow> rows;
    FlowRow current;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const QSizeF size = sizes[i];
        // The first child of a row skips the test, so an over-wide one cannot produce an empty
        // row. With a limit of 100 and spacing 10, three children of 40 give 40, then 90, then
        // 140, so the third starts a new row.
        if (!current.indices.empty() && current.width + spacing + size.width() > maxWidth) {
            rows.push_back(std::move(current));
            // The moved-from row has to be reset before it is filled again, or old width and
            // height could carry over.
            current = {};
        }
        current.width = current.indices.empty() ? size.width() : current.width + spacing + size.width();
        current.height = std::max(current.height, size.height());
        current.indices.push_back(static_cast<int>(i));
    }
    // The last row is never closed by an overflow, so it is added here; no children means no rows.
    if (!current.indices.empty()) {
        rows.push_back(std::move(current));
    }
    return rows;
}

QSizeF flowSize(const std::vector<FlowRow>& rows, std::optional<double> proposedWidth, double lineSpacing) {
    double width = 0;
    double height = 0;
    for (const FlowRow& row : rows) {
        width = std::max(width, row.width);
        height += row.height;
    }
    // Guards the unsigned size() - 1, which would wrap to a huge number for no rows.
    if (!rows.empty()) {
        height += lineSpacing * static_cast<double>(rows.size() - 1);
    }
    return {proposedWidth.value_or(width), height};
}

std::vector<QPointF> flowPositions(const std::vector<QSizeF>& sizes, const QRectF& bounds, double spacing,
                                   double lineSpacing) {
    std::vector<QPointF> positions(sizes.size());
    double y = bounds.top();
    for (const FlowRow& row : flowRows(sizes, bounds.width(), spacing)) {
        double x = bounds.left();
        for (const int index : row.indices) {
            const QSizeF size = sizes[static_cast<std::size_t>(index)];
            // Centres the child in its row: one of height 20 in a row of 30 starts 5 below the
            // row's top. The result keeps the order of `sizes`.
            positions[static_cast<std::size_t>(index)] = {x, y + (row.height - size.height()) * 0.5};
            x += size.width() + spacing;
        }
        y += row.height + lineSpacing;
    }
    return positions;
}

FlowLayout::FlowLayout(int spacing, int lineSpacing, QWidget* parent)
    : QLayout(parent), lineSpacing_(lineSpacing) {
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // The layout owns its items, and takeAt returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

int FlowLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    // Qt walks a layout by raising the index until it gets null, so an index out of range is a
    // normal call.
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

std::vector<QLayoutItem*> FlowLayout::shownItems() const {
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items_) {
        // The item of a hidden widget reports itself empty.
        if (!item->isEmpty()) {
            shown.push_back(item);
        }
    }
    return shown;
}

std::vector<QSizeF> FlowLayout::idealSizes(const std::vector<QLayoutItem*>& items) {
    std::vector<QSizeF> sizes;
    sizes.reserve(items.size());
    for (QLayoutItem* item : items) {
        sizes.emplace_back(item->sizeHint());
    }
    return sizes;
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    const double inner = width - margins.left() - margins.right();
    // The margins come off before wrapping and go back on below, so rows break at the width the
    // children really get.
    const QSizeF size = flowSize(flowRows(idealSizes(shownItems()), inner, spacing()), inner, lineSpacing_);
    return static_cast<int>(std::ceil(size.height())) + margins.top() + margins.bottom();
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest child, on as many rows as that takes.
    QSize widest;
    for (QLayoutItem* item : items_) {
        // Takes the largest width and the largest height separately, so they may come from
        // different children.
        widest = widest.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return widest + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

QSize FlowLayout::sizeHint() const {
    const QSizeF size =
        flowSize(flowRows(idealSizes(shownItems()), std::numeric_limits<double>::infinity(), spacing()),
                 std::nullopt, lineSpacing_);
    const QMargins margins = contentsMargins();
    return QSize(static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))) +
           QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    // The base class stores the rectangle that geometry() later returns.
    QLayout::setGeometry(rect);
    const QRectF bounds = rect.marginsRemoved(contentsMargins());
    const std::vector<QLayoutItem*> shown = shownItems();
    const std::vector<QSizeF> sizes = idealSizes(shown);
    const std::vector<QPointF> positions = flowPositions(sizes, bounds, spacing(), lineSpacing_);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Positions and sizes share the index of `shown`; each child gets its ideal size, even
        // where that is wider than the bounds.
        shown[i]->setGeometry(QRectF(positions[i], sizes[i]).toRect());
    }
}

} // namespace vantorel
