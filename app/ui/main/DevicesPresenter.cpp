/*
 * Turns device records and timestamps into the translated phrases shown on the devices page. The
 * functions keep no state: the caller passes the current time, and the words follow the default
 * QLocale at the time of the call. The status line is put together from separate items, one of
 * which may be a relative date that ICU words.
 */
#include "app/ui/main/DevicesPresenter.h"

#include "app/ui/kit/DeviceTexts.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

#include <array>
#include <cmath>
#include <memory>
#include <utility>

namespace vantorel {
namespace {

// Gives the free functions below a tr() whose translation context is exactly "DevicesView".
// Renaming the context would lose the translations filed under it.
struct DevicesTexts {
    Q_DECLARE_TR_FUNCTIONS(DevicesView)
};

// Both sides hold UTF-16 units, so the buffer can be reinterpreted. The length is passed because
// ICU's buffer need not end in a null, and QString copies the text, so the result outlives the
// argument.
QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// ICU has no locale named "C": it takes the words of its default locale and, for a language it
// does not know, no plural forms ("1 minutes ago"). The C and POSIX locales are its en_US_POSIX.
icu::Locale icuLocale(const QLocale& locale) {
    if (locale.language() == QLocale::C) {
        return icu::Locale("en_US_POSIX");
    }
    return icu::Locale(locale.name().toStdString().c_str());
}

} // namespace

QString relativeDateText(double date, double now) {
    if (!std::isfinite(date) || !std::isfinite(now)) {
        return {};
    }
    const icu::Locale locale = icuLocale(QLocale());
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE,
                                             status);
    // ICU calls do nothing once the status holds a failure, so the one check below covers the
    // formatter and the calendar.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    if (U_FAILURE(status)) {
        return {};
    }
    // Walks from `now` towards `date` one unit at a time, largest first, as the calendar counts:
    // the first unit that moves is the one named.
    constexpr std::array<std::pair<UCalendarDateFields, URelativeDateTimeUnit>, 7> units{{
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},
        {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
        {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR, UDAT_REL_UNIT_HOUR},
        {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    }};
    // ICU counts dates in milliseconds, while the callers pass seconds.
    calendar->setTime(now * 1000.0, status);
    // These starting values remain when no unit differs, that is, for times less than a second
    // apart. Offset 0 in seconds is worded as "now".
    double offset = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& [field, relativeUnit] : units) {
        // Returns the whole units between the two times, negative for the past, and moves the
        // calendar forward or back by that much. With now 10000 and date 4600, the gap is 5400
        // seconds: year to day give 0, hour gives -1, and the text reads "1 hour ago".
        const std::int32_t difference = calendar->fieldDifference(date * 1000.0, field, status);
        if (U_FAILURE(status)) {
            return {};
        }
        if (difference != 0) {
            offset = difference;
            unit = relativeUnit;
            break;
        }
    }
    icu::UnicodeString text;
    formatter.format(offset, unit, text, status);
    if (U_FAILURE(status)) {
        return {};
    }
    return fromIcu(text);
}

QString deviceStatusText(const TrustedDevice& device, bool isConnected, double now) {
    QStringList items;
    if (isConnected) {
        items << DevicesTexts::tr("Connected");
    } else if (!device.lastSeenAt) {
        items << DevicesTexts::tr("Not connected");
    } else {
        items << DevicesTexts::tr("Last seen %1").arg(relativeDateText(*device.lastSeenAt, now));
    }
    // The version part is left out when there is no summary, so the separator never surrounds an
    // empty item. A disconnected, disabled device without one might read "Last seen 5 minutes ago
    // · Turned off".
    if (const std::optional<QString> detail = versionSummary(device)) {
        items << *detail;
    }
    if (!device.enabled) {
        items << DevicesTexts::tr("Turned off");
    }
    return items.join(DevicesTexts::tr(" · ", "Separator between status items"));
}

QString enableSwitchHelp(bool enabled) {
    return enabled ? DevicesTexts::tr("Turn off to stop typing scans from this iPhone")
                   : DevicesTexts::tr("Turn on to accept scans from this iPhone");
}

QString removalTitle(const std::optional<TrustedDevice>& device) {
    if (!device) {
        return {};
    }
    return DevicesTexts::tr("Remove “%1”?").arg(deviceLabel(*device));
}

} // namespace vantorel
