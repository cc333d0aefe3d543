/*
 * Turns the full scan log into the rows, copied texts and labels the log screen needs. rows()
 * filters a copy of the log, then sorts it; exportRows() and copiedCodes() start from its result
 * and so follow the search, filter and sort set beforehand. copyCommandText() reads the log
 * directly and ignores all three. Nothing is cached: a changed setting takes effect at the next
 * call.
 */
#include "app/ui/log/LogViewModel.h"

#include "app/history/DailyTotals.h"
#include "app/ui/kit/LogOutcome.h"
#include "core/base/TimeZone.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace vantorel {
namespace {

// Inner spaces go too, so a code searched as "12 34" matches one stored as "1234".
QString withoutWhiteSpace(const QString& text) {
    QString compact;
    compact.reserve(text.size());
    for (const QChar character : text) {
        if (!character.isSpace()) {
            compact.append(character);
        }
    }
    return compact;
}

bool contains(const std::string& text, const QString& query) {
    return QString::fromStdString(text).contains(query, Qt::CaseInsensitive);
}

bool passesFilter(LogViewModel::ResultFilter filter, AckResult result) {
    switch (filter) {
    case LogViewModel::ResultFilter::all:
        return true;
    case LogViewModel::ResultFilter::typed:
        return outcome(result) == LogOutcome::typed;
    case LogViewModel::ResultFilter::notTyped:
        return outcome(result) == LogOutcome::notTyped;
    case LogViewModel::ResultFilter::rejected:
        return outcome(result) == LogOutcome::rejected;
    }
    return true;
}

// No codes gives nullopt rather than an empty string, so a caller can tell nothing to copy from an
// entry whose code is empty. The break goes between codes, not after the last.
std::optional<QString> joinedCodes(const std::vector<std::string>& codes) {
    if (codes.empty()) {
        return std::nullopt;
    }
    QStringList lines;
    for (const std::string& code : codes) {
        lines.append(QString::fromStdString(code));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString LogViewModel::filterTitle(ResultFilter filter) {
    switch (filter) {
    case ResultFilter::all:
        return QCoreApplication::translate("LogView", "All Results");
    case ResultFilter::typed:
        return QCoreApplication::translate("LogView", "Typed");
    case ResultFilter::notTyped:
        return QCoreApplication::translate("LogView", "Not typed");
    case ResultFilter::rejected:
        return QCoreApplication::translate("LogView", "Rejected");
    }
    return {};
}

bool LogViewModel::isSortable(Column column) {
    return column != Column::result && column != Column::app;
}

void LogViewModel::setSortOrder(Column column, bool ascending) {
    // A refused column leaves the earlier column and direction in place, so sortColumn_ never
    // holds result or app.
    if (!isSortable(column)) {
        return;
    }
    sortColumn_ = column;
    ascending_ = ascending;
}

bool LogViewModel::passesSearch(const LogEntry& entry) const {
    const QString query = search_.trimmed();
    if (query.isEmpty()) {
        return true;
    }
    // Codes are compared with white space removed on both sides: the query " 40 06 " becomes
    // "4006" and finds "400 6381". Device and app names keep theirs, so they are matched against
    // the trimmed query, inner spaces included.
    const QString compactQuery = withoutWhiteSpace(query);
    return withoutWhiteSpace(QString::fromStdString(entry.code))
               .contains(compactQuery, Qt::CaseInsensitive) ||
           contains(entry.deviceName, query) || (entry.targetApp && contains(*entry.targetApp, query));
}

std::vector<LogEntry> LogViewModel::rows(const std::vector<LogEntry>& log) const {
    std::vector<LogEntry> kept;
    for (const LogEntry& entry : log) {
        if (passesFilter(filter_, entry.result) && passesSearch(entry)) {
            kept.push_back(entry);
        }
    }
    // Strict comparisons throughout, as std::stable_sort requires. Codes compare as text, so "10"
    // comes before "9".
    const auto less = [this](const LogEntry& a, const LogEntry& b) {
        switch (sortColumn_) {
        case Column::time:
            return a.date < b.date;
        case Column::device:
            return a.deviceName < b.deviceName;
        case Column::code:
            return a.code < b.code;
        case Column::type:
            return a.symbology < b.symbology;
        case Column::result:
        case Column::app:
            break;
        }
        return false;
    };
    // Reversing the comparison rather than the list keeps equal entries in log order both ways.
    std::stable_sort(kept.begin(), kept.end(), [&](const LogEntry& a, const LogEntry& b) {
        return ascending_ ? less(a, b) : less(b, a);
    });
    return kept;
}

std::vector<LogEntry> LogViewModel::exportRows(const std::vector<LogEntry>& log) const {
    std::vector<LogEntry> shown = rows(log);
    // Sorts by date whatever column is shown: a newest-first view of dates 3, 2, 1 exports as 1,
    // 2, 3.
    std::stable_sort(shown.begin(), shown.end(),
                     [](const LogEntry& a, const LogEntry& b) { return a.date < b.date; });
    return shown;
}

std::optional<QString> LogViewModel::copiedCodes(const std::vector<LogEntry>& log,
                                                 const std::set<Uuid>& ids) const {
    std::vector<std::string> codes;
    // Walking the rows rather than `ids` gives the shown order, since the set is ordered by id,
    // and drops ids the filter or search hides.
    for (const LogEntry& entry : rows(log)) {
        if (ids.contains(entry.id)) {
            codes.push_back(entry.code);
        }
    }
    return joinedCodes(codes);
}

std::optional<QString> LogViewModel::copyCommandText(const std::vector<LogEntry>& log,
                                                     const std::set<Uuid>& selection) {
    std::vector<std::string> codes;
    for (const LogEntry& entry : log) {
        if (selection.contains(entry.id)) {
            codes.push_back(entry.code);
        }
    }
    return joinedCodes(codes);
}

QString LogViewModel::timeText(double date, const QDateTime& now) {
    // `date` is in seconds: 1.5 becomes 1500 ms. Using the zone of `now` makes the comparison
    // below one between days of the same zone.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date * 1000.0), now.timeZone());
    const QLocale locale;
    if (when.date() == now.date()) {
        // The locale's long time without its zone name: the time with seconds.
        QString format = locale.timeFormat(QLocale::LongFormat);
        format.remove(QLatin1Char('t'));
        return locale.toString(when.time(), format.trimmed());
    }
    // An AM/PM mark in the locale's short format, such as "h:mm AP", picks the twelve-hour
    // pattern.
    const bool twelveHour =
        locale.timeFormat(QLocale::ShortFormat).contains(QLatin1String("ap"), Qt::CaseInsensitive);
    return locale.toString(when,
                           twelveHour ? QStringLiteral("MMM d, h:mm AP") : QStringLiteral("d MMM, HH:mm"));
}

QString LogViewModel::exportFileName(double now) {
    return QStringLiteral("Vantorel-Log-") +
           QString::fromStdString(DailyTotals::dayKey(now, TimeZone::current())) + QStringLiteral(".csv");
}

} // namespace vantorel
