#pragma once

#include "app/history/LogEntry.h"
#include "core/base/Uuid.h"

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <vector>

namespace vantorel {

// The Time column's texts, kept per entry. Formatting one looks up the local time zone, which
// reads the zone files, so a scan formats only its own row's time instead of every shown row's.
// The texts are made again when what they depend on changes: the day (today's entries show
// seconds), the time zone or the locale.
class LogTimeTexts {
  public:
    using Format = std::function<QString(double date, const QDateTime& now)>;

    explicit LogTimeTexts(Format format);

    // `date` (seconds since 1970) in the system's zone, found once, so the texts made until the
    // next refresh need not look it up again.
    static QDateTime localAt(double date);

    // `now` is in the zone the texts are for; texts of entries no longer in `log` go. True when
    // the kept texts were dropped (a new day, zone or locale): every shown time may read anew.
    bool refresh(const QDateTime& now, const std::vector<LogEntry>& log);
    // The day the texts were made for.
    QDate day() const { return now_.date(); }
    const QString& text(const LogEntry& entry);

    // How many texts were formatted since this was made.
    std::size_t formatted() const { return formatted_; }

  private:
    struct Kept {
        double date;
        QString text;
    };

    Format format_;
    QDateTime now_;
    QByteArray zone_;
    QLocale locale_;
    std::unordered_map<Uuid, Kept> texts_;
    std::size_t formatted_ = 0;
};

} // namespace vantorel
