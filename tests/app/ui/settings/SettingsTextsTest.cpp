/*
 * Checks the functions that turn settings values into the words, symbols, sizes and paths the
 * settings tabs display. They are called directly with plain values, without a window or a
 * controller. Most tests walk a table of inputs and expected results, with a message that tells
 * which row failed. CSVLogger is included because the footer text is built around the file name it
 * returns.
 */
#include "app/ui/settings/SettingsTexts.h"
#include "app/history/CSVLogger.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

TEST(SettingsTextsTest, TabsInOrderWithTitlesAndSymbols) {
    const std::vector<std::pair<QString, QString>> expected{{"General", "gearshape"},
                                                            {"Output", "keyboard"},
                                                            {"Safety", "hand.raised"},
                                                            {"Log", "doc.text"},
                                                            {"Network", "network"}};
    for (std::size_t index = 0; index < expected.size(); ++index) {
        // The index is cast to the enum, so the order of the rows above also fixes the order of
        // the SettingsTab values.
        const auto tab = static_cast<SettingsTab>(index);
        EXPECT_EQ(std::make_pair(settingsTabTitle(tab), settingsTabSymbol(tab)), expected[index]) << index;
    }
}

TEST(SettingsTextsTest, TabHeightFollowsTheScreenWithAFloor) {
    // The height is the screen's minus 140, but at least 360: 1000 gives 860, 501 gives 361, 500
    // lands exactly on the floor, and 450 would give 310 and is raised to 360. Without a screen it
    // is 760.
    const std::vector<std::pair<std::optional<int>, int>> cases{
        {std::nullopt, 760}, {450, 360}, {500, 360}, {501, 361}, {1000, 860}};
    for (const auto& [screen, maximum] : cases) {
        EXPECT_EQ(settingsTabMaximumHeight(screen), maximum) << screen.value_or(-1);
    }
}

TEST(SettingsTextsTest, ReceiverStatusWordingColourAndPort) {
    struct Case {
        ReceiverStatus status;
        bool blocked;
        const char* text;
        Tint tint;
        const char* port;
    };
    // The blocked flag matters only while the receiver listens. When stopped or starting it is set
    // here too and changes nothing, and a port is shown only for a listening receiver.
    const std::vector<Case> cases{
        {ReceiverStatus::listening(52801), false, "Running", Tint::green, "52801"},
        {ReceiverStatus::listening(52801), true, "Running — local network blocked", Tint::orange, "52801"},
        {ReceiverStatus::stopped(), true, "Off — starts when you pair an iPhone", Tint::secondary, "—"},
        {ReceiverStatus::starting(), true, "Starting…", Tint::orange, "—"},
        {ReceiverStatus::failed(), false, "Error", Tint::red, "—"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(receiverStatusText(c.status, c.blocked),
                  (ReceiverStatusText{QString::fromUtf8(c.text), c.tint}))
            << c.text;
        EXPECT_EQ(receiverPortText(c.status), QString::fromUtf8(c.port)) << c.text;
    }
    // No digit grouping in a port.
    EXPECT_EQ(receiverPortText(ReceiverStatus::listening(1024)), QStringLiteral("1024"));
}

TEST(SettingsTextsTest, CSVFolderErrorAndFileName) {
    // A successful write has no text at all, which is different from an empty one.
    EXPECT_EQ(csvErrorText(CSVWriteResult::written), std::nullopt);
    EXPECT_EQ(csvErrorText(CSVWriteResult::failed),
              QStringLiteral("Vantorel couldn't write to this folder. Choose another folder."));
    EXPECT_EQ(csvErrorText(CSVWriteResult::refusedUnsafeFile),
              QStringLiteral("Not written to the CSV log — the file is a link or belongs to another user"));

    EXPECT_EQ(csvFolder(std::nullopt, "/data/app"), std::filesystem::path("/data/app/Logs"));
    // An empty path counts as unset, so both cases end in Logs below the support directory. A path
    // that was given is used as it is.
    EXPECT_EQ(csvFolder(std::string(), "/data/app"), std::filesystem::path("/data/app/Logs"));
    EXPECT_EQ(csvFolder(std::string("/home/me/scans"), "/data/app"), std::filesystem::path("/home/me/scans"));

    const TimeZone utc = TimeZone::fixedOffset(0);
    EXPECT_EQ(
        csvFooterText(CSVLogger::fileName(1'796'083'200.0, utc)),
        QStringLiteral(
            "A new file each month, such as scans-2026-12.csv. UTF-8, opens in LibreOffice Calc and other "
            "spreadsheet apps."));
    // This moment is 2,678,400 seconds, or 31 days, after the one above: 2027-01-01 00:00 UTC. The
    // year has to advance along with the month.
    EXPECT_EQ(CSVLogger::fileName(1'798'761'600.0, utc), "scans-2027-01.csv");
}

TEST(SettingsTextsTest, HomeIsAbbreviatedOnlyAsAWholeFolder) {
    const std::vector<std::pair<QString, QString>> cases{{"/home/me/scans", "~/scans"},
                                                         {"/home/me", "~"},
                                                         {"/home/meadow/scans", "/home/meadow/scans"},
                                                         {"/srv/scans", "/srv/scans"}};
    for (const auto& [path, shown] : cases) {
        // The home folder is passed with a slash at its end, yet "/home/me" without one still
        // becomes "~". "/home/meadow" begins with the same letters but is another folder, so it
        // must not turn into "~adow".
        EXPECT_EQ(abbreviatedPath(path, QStringLiteral("/home/me/")), shown) << path.toStdString();
    }
}

TEST(SettingsTextsTest, NoAddressWording) {
    // The flag separates a network without a usable address from no network at all.
    EXPECT_EQ(noAddressText(true), QStringLiteral("No local IP address"));
    EXPECT_EQ(noAddressText(false), QStringLiteral("No network"));
}

} // namespace
} // namespace vantorel
