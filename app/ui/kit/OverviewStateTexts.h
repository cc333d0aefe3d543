#pragma once

#include "app/controller/OverviewState.h"
#include "app/controller/TypingAccess.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PortalDialog.h"

#include <QString>

#include <cstdint>

namespace vantorel {

// How the overview's state card and the tray's header draw a state: a symbol name and its tint;
// only a wait pulses.
struct OverviewBadge {
    QString symbol;
    Tint tint = Tint::accent;
    bool pulses = false;

    bool operator==(const OverviewBadge&) const = default;
};

// `access` tells what typing takes in this session, for `accessibilityNeeded`.
QString overviewTitle(OverviewState state, const TypingAccess& access = {});
// One sentence; only `ready` uses the count of connected paired phones. `dialog` is the
// desktop's, told in its own words while it asks.
QString overviewMessage(OverviewState state, std::int64_t connectedDeviceCount,
                        const TypingAccess& access = {}, PortalDialog dialog = PortalDialog::generic);
// Waiting for the desktop is a wait like waiting for a phone, not a warning: nothing is wrong yet.
OverviewBadge overviewBadge(OverviewState state, const TypingAccess& access = {});

} // namespace vantorel
