#pragma once

#include <optional>
#include <string>

namespace vantorel {

// Whether a client owns the selection `prefix`<screen> of the app's X display (a compositing
// manager's _NET_WM_CM_S, a tray's _NET_SYSTEM_TRAY_S). Nothing when the app runs on no X
// display. GUI thread only.
std::optional<bool> screenSelectionOwned(const std::string& prefix);

} // namespace vantorel
