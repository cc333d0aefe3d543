/*
 * Shows the first entries of a log as widgets from the top of a box layout. Each pass reuses the
 * widget of an entry equal to one shown before and makes widgets only for the rest. Leftover
 * widgets go before the order is settled, so positions are compared without them.
 */
#include "app/ui/kit/RecentRows.h"

#include <QBoxLayout>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace vantorel {

RecentRows::RecentRows(QBoxLayout& layout, Make make) : layout_(layout), make_(std::move(make)) {}

// The rows belong to the layout's widget, which deletes them.
RecentRows::~RecentRows() = default;

void RecentRows::show(const std::vector<LogEntry>& log, std::size_t limit) {
    const std::size_t count = std::min(log.size(), limit);
    std::vector<Row> next;
    next.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const LogEntry& entry = log[i];
        const auto kept = std::find_if(rows_.begin(), rows_.end(), [&entry](const Row& row) {
            return row.widget != nullptr && row.entry == entry;
        });
        if (kept != rows_.end()) {
            next.push_back(std::move(*kept));
            // Marks the row as taken: an equal second entry needs another widget, and the loop
            // below deletes whatever is still set.
            kept->widget = nullptr;
        } else {
            next.push_back({entry, make_(entry)});
        }
    }
    for (const Row& gone : rows_) {
        if (gone.widget != nullptr) {
            layout_.removeWidget(gone.widget);
            const std::unique_ptr<QWidget> dropped(gone.widget);
        }
    }
    // With A, B shown and N arriving first, N goes in at 0 and A, B already sit at 1 and 2,
    // untouched.
    for (std::size_t i = 0; i < next.size(); ++i) {
        QWidget* row = next[i].widget;
        if (layout_.indexOf(row) != static_cast<int>(i)) {
            const bool made = layout_.indexOf(row) < 0;
            layout_.removeWidget(row);
            layout_.insertWidget(static_cast<int>(i), row);
            if (made) {
                // Shown now rather than by the layout's later call, so sizes count it at once.
                row->show();
            }
        }
    }
    rows_ = std::move(next);
}

} // namespace vantorel
