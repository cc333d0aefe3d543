#pragma once

#include "protocol/pairing/TrustedDevice.h"

#include <QString>

#include <optional>

namespace vantorel {

// `date` relative to `now` (both seconds since 1970) in the largest calendar unit that is not
// zero, in words of the current locale: "now", "3 hours ago", "yesterday", "last week".
QString relativeDateText(double date, double now);

// The row's status line: connected or last seen, the platform and version, turned off.
QString deviceStatusText(const TrustedDevice& device, bool isConnected, double now);

// The enable switch's help, following the stored value.
QString enableSwitchHelp(bool enabled);

// The removal confirmation's title; empty while no phone waits for it.
QString removalTitle(const std::optional<TrustedDevice>& device);

} // namespace vantorel
