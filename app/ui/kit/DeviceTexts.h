#pragma once

#include "protocol/pairing/TrustedDevice.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

// Cut into groups of four characters (as the user counts them), joined by single spaces.
QString groupedInFours(std::string_view text);

// The phone's platform and app version as one line; nothing when it reported neither.
std::optional<QString> versionSummary(const std::optional<std::string>& platform,
                                      const std::optional<std::string>& appVersion);
std::optional<QString> versionSummary(const TrustedDevice& device);

// How a paired phone is named on screen: its name, " · " and the first four characters of
// its id, so phones with the same name stay apart.
QString deviceLabel(std::string_view name, std::string_view id);
QString deviceLabel(const TrustedDevice& device);

} // namespace vantorel
