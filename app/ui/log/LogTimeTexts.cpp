/*
 * Keeps each log entry's formatted time by id, so text() formats only when an entry is new or its
 * date changed. refresh() sets the moment the texts are formatted against and drops them when its
 * day, zone or the locale differs.
 */
#include "app/ui/log/LogTimeTexts.h"

#include <QTimeZone>

#include <unordered_set>

namespace vantorel {

LogTimeTexts::LogTimeTexts(Format format) : format_(std::move(format)) {}

QDateTime LogTimeTexts::localAt(double date) {
    const auto msecs = static_cast<qint64>(date * 1000.0);
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // A zone Qt cannot read leaves the C library's local time, as before.
    return zone.isValid() ? QDateTime::fromMSecsSinceEpoch(msecs, zone) : QDateTime::fromMSecsSinceEpoch(msecs);
}

bool LogTimeTexts::refresh(const QDateTime& now, const std::vector<LogEntry>& log) {
    const QByteArray zone = now.timeSpec() == Qt::TimeZone ? now.timeZone().id() : QByteArray();
    const QLocale locale;
    const bool anew = now.date() != now_.date() || zone != zone_ || locale != locale_;
    if (anew) {
        texts_.clear();
    }
    now_ = now;
    zone_ = zone;
    locale_ = locale;
    // Pruning waits until more texts are kept than the log has entries, so an ordinary refresh
    // does not walk the log.
    if (texts_.size() > log.size()) {
        std::unordered_set<Uuid> listed;
        for (const LogEntry& entry : log) {
            listed.insert(entry.id);
        }
        std::erase_if(texts_, [&listed](const auto& kept) { return !listed.contains(kept.first); });
    }
    return anew;
}

const QString& LogTimeTexts::text(const LogEntry& entry) {
    auto [kept, made] = texts_.try_emplace(entry.id, Kept{entry.date, {}});
    // A text just made holds only the date, so it must be formatted even though the dates match.
    if (made || kept->second.date != entry.date) {
        kept->second = {entry.date, format_(entry.date, now_)};
        ++formatted_;
    }
    return kept->second.text;
}

} // namespace vantorel
