#pragma once

#include "app/history/LogEntry.h"
#include "core/base/Uuid.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantorel {

// What the log screen shows of the scan log: the search, the result filter and the sort, and
// the texts and copies built from them. No widgets, so it is tested without a display.
class LogViewModel {
  public:
    enum class ResultFilter { all, typed, notTyped, rejected };
    // Result and App are not sortable.
    enum class Column { time, device, code, type, result, app };
    static constexpr int columnCount = 6;

    static QString filterTitle(ResultFilter filter);
    static bool isSortable(Column column);

    void setSearch(QString search) { search_ = std::move(search); }
    const QString& search() const { return search_; }
    void setFilter(ResultFilter filter) { filter_ = filter; }
    ResultFilter filter() const { return filter_; }
    // Ignored for a column that does not sort.
    void setSortOrder(Column column, bool ascending);
    Column sortColumn() const { return sortColumn_; }
    bool sortAscending() const { return ascending_; }

    // The entries the table shows, in the shown order.
    std::vector<LogEntry> rows(const std::vector<LogEntry>& log) const;
    // The shown rows oldest first; entries of one date keep their shown order.
    std::vector<LogEntry> exportRows(const std::vector<LogEntry>& log) const;

    // The shown codes of `ids` in the shown order, one a line; none when nothing matches.
    std::optional<QString> copiedCodes(const std::vector<LogEntry>& log, const std::set<Uuid>& ids) const;
    // The selection's codes in the log's own order, hidden rows included.
    static std::optional<QString> copyCommandText(const std::vector<LogEntry>& log,
                                                  const std::set<Uuid>& selection);

    // Today's entries by their time with seconds; older ones by month, day, hour and minute.
    static QString timeText(double date, const QDateTime& now);
    static QString exportFileName(double now);

  private:
    bool passesSearch(const LogEntry& entry) const;

    QString search_;
    ResultFilter filter_ = ResultFilter::all;
    Column sortColumn_ = Column::time;
    bool ascending_ = false; // newest first
};

} // namespace vantorel
