#pragma once

#include "app/controller/ReceiverStatus.h"
#include "app/controller/SettingsTab.h"
#include "app/history/CSVWriteResult.h"
#include "app/ui/kit/KitColors.h"

#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// What the settings window shows for a state, apart from the widgets that show it.

QString settingsTabTitle(SettingsTab tab);
QString settingsTabSymbol(SettingsTab tab);

// The tallest a tab may grow: the screen's free height less 140, at least 360; 760 without a
// screen.
int settingsTabMaximumHeight(std::optional<int> availableScreenHeight);

struct ReceiverStatusText {
    QString text;
    Tint tint; // `secondary` stands for the faint tertiary colour
    bool operator==(const ReceiverStatusText&) const = default;
};
// `localNetworkBlocked` counts only while listening.
ReceiverStatusText receiverStatusText(ReceiverStatus status, bool localNetworkBlocked);
// The port in plain digits while listening, else "—".
QString receiverPortText(ReceiverStatus status);

// The line shown in place of addresses when there are none.
QString noAddressText(bool networkHasNoLocalAddress);

// None while the last write went through.
std::optional<QString> csvErrorText(CSVWriteResult result);
// The chosen folder, else "Logs" in the app's data folder.
std::filesystem::path csvFolder(const std::optional<std::string>& chosen,
                                const std::filesystem::path& supportDirectory);
// The footer naming this month's file.
QString csvFooterText(const std::string& fileName);

// `path` with the home folder written as "~".
QString abbreviatedPath(const QString& path, const QString& home);

} // namespace vantorel
