#pragma once

#include "app/history/LogEntry.h"

#include <cstddef>
#include <functional>
#include <vector>

class QBoxLayout;
class QWidget;

namespace vantorel {

// The latest log entries as one row widget each, newest first, alone in `layout`. A new log
// keeps the rows of the entries still listed, so a scan makes one row and drops the oldest
// instead of building the list afresh.
class RecentRows {
  public:
    using Make = std::function<QWidget*(const LogEntry&)>;

    RecentRows(QBoxLayout& layout, Make make);
    RecentRows(const RecentRows&) = delete;
    RecentRows& operator=(const RecentRows&) = delete;
    ~RecentRows();

    // Lists the first `limit` entries of `log` (newest first). An entry whose details changed
    // gets a new row. Rows are deleted at once: none of them may be what asked for this.
    void show(const std::vector<LogEntry>& log, std::size_t limit);

    std::size_t size() const { return rows_.size(); }
    QWidget* widget(std::size_t index) const { return rows_[index].widget; }
    const LogEntry& entry(std::size_t index) const { return rows_[index].entry; }

  private:
    struct Row {
        LogEntry entry;
        QWidget* widget = nullptr;
    };

    QBoxLayout& layout_;
    Make make_;
    std::vector<Row> rows_;
};

} // namespace vantorel
