/*
 * Checks the text functions behind the devices page: relative dates, the status line, the switch
 * help and the removal title. Each date test hands in a fixed `now` instead of reading a clock, so
 * the expected words do not change from run to run. Tables of cases drive the longer tests, with
 * SCOPED_TRACE naming the case that failed. One test changes the process-wide default QLocale and
 * puts it back when it ends.
 */
#include "app/ui/main/DevicesPresenter.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vantorel {
namespace {

// 2026-03-14 12:00:00 UTC, a Saturday.
constexpr double now = 1'773'489'600.0;
constexpr double minute = 60;
constexpr double hour = 3600;
constexpr double day = 86400;

TEST(DevicesPresenterTest, RelativeDatesNameTheLargestUnit) {
    struct Case {
        double ago;
        QString text;
    };
    // Counts are cut down to whole units, not rounded up: 3 hours and 59 minutes is 14340 seconds
    // and still reads as 3 hours. One day, week or year back has words of its own, while one
    // minute keeps its number.
    const std::vector<Case> cases{
        {0, "now"},
        {0.4, "now"},
        {45, "45 seconds ago"},
        {90, "1 minute ago"},
        {3 * hour, "3 hours ago"},
        {3 * hour + 59 * minute, "3 hours ago"},
        {day, "yesterday"},
        {day + 5 * hour, "yesterday"},
        {3 * day, "3 days ago"},
        {7 * day, "last week"},
        {15 * day, "2 weeks ago"},
        {70 * day, "2 months ago"},
        {400 * day, "last year"},
        // A clock set back makes the phone's last visit lie ahead.
        {-2 * hour, "in 2 hours"},
    };
    // The age is subtracted, so a negative one gives a date ahead: -2 * hour becomes now + 7200.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ago);
        EXPECT_EQ(relativeDateText(now - c.ago, now), c.text);
    }
}

// Minimal installs and containers run in the C locale (LANG=C.UTF-8, LC_ALL=C or POSIX), which
// has English words and so English plural forms.
TEST(DevicesPresenterTest, RelativeDatesCountRightInTheCAndPosixLocales) {
    // `saved` takes the default locale when `restore` is made, and the destructor sets it again
    // however the test ends. Without it, later tests in this process would run in the last locale
    // of the loop.
    struct DefaultLocale {
        QLocale saved;
        ~DefaultLocale() { QLocale::setDefault(saved); }
    } restore;
    const std::pair<double, std::string> cases[] = {
        {minute, "1 minute ago"}, {2 * minute, "2 minutes ago"}, {hour, "1 hour ago"},
        {-hour, "in 1 hour"},     {45, "45 seconds ago"},        {day, "yesterday"},
    };
    for (const char* name : {"C", "C.UTF-8", "POSIX", "en_US"}) {
        SCOPED_TRACE(name);
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        for (const auto& [ago, text] : cases) {
            EXPECT_EQ(relativeDateText(now - ago, now).toStdString(), text) << ago;
        }
        TrustedDevice device;
        device.lastSeenAt = now - minute;
        EXPECT_EQ(deviceStatusText(device, false, now).toStdString(), "Last seen 1 minute ago");
    }
}

// Name and key are the same for each phone made here, which is enough because a case looks at one
// device at a time.
TrustedDevice phone(std::optional<double> lastSeen, bool enabled, std::optional<std::string> platform = {},
                    std::optional<std::string> version = {}) {
    TrustedDevice device;
    device.name = "Ana's iPhone";
    device.publicKey = Bytes(32, 0x11);
    device.lastSeenAt = lastSeen;
    device.enabled = enabled;
    device.platform = std::move(platform);
    device.appVersion = std::move(version);
    return device;
}

TEST(DevicesPresenterTest, StatusTextJoinsConnectionDetailAndTurnedOff) {
    struct Case {
        std::string name;
        TrustedDevice device;
        bool connected;
        QString text;
    };
    // A live connection hides the last visit: the first phone was seen an hour ago and still reads
    // "Connected". Turned off comes last, and absent details leave no empty separator.
    const std::vector<Case> cases{
        {"connected, on, no detail", phone(now - hour, true), true, "Connected"},
        {"connected but turned off", phone(now, false), true, "Connected · Turned off"},
        {"never seen", phone(std::nullopt, true), false, "Not connected"},
        {"seen yesterday, off", phone(now - day, false), false, "Last seen yesterday · Turned off"},
        {"with its detail line", phone(now - 3 * hour, true, "iOS 18.2", "2.4.1"), false,
         "Last seen 3 hours ago · iOS 18.2 · Vantorel 2.4.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(deviceStatusText(c.device, c.connected, now), c.text);
    }
}

TEST(DevicesPresenterTest, SwitchHelpAndRemovalTitle) {
    EXPECT_EQ(enableSwitchHelp(true), "Turn off to stop typing scans from this iPhone");
    EXPECT_EQ(enableSwitchHelp(false), "Turn on to accept scans from this iPhone");
    EXPECT_EQ(removalTitle(std::nullopt), "");
    TrustedDevice device = phone(std::nullopt, true);
    // The expected title takes its four characters from the device itself, so this test does not
    // depend on how an id is made.
    const QString id = QString::fromStdString(device.id()).left(4);
    EXPECT_EQ(removalTitle(device), "Remove “Ana's iPhone · " + id + "”?");
}

} // namespace
} // namespace vantorel
