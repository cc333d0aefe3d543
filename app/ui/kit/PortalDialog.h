#pragma once

#include <string_view>

namespace vantorel {

// Whose dialog the desktop shows when the app asks to type, so that the app can tell the person
// what that dialog wants of them. GNOME's has a box to tick before its Share button works.
enum class PortalDialog { generic, gnome };

// From XDG_CURRENT_DESKTOP, a colon-separated list ("ubuntu:GNOME").
PortalDialog portalDialogFor(std::string_view currentDesktop);
// This session's.
PortalDialog sessionPortalDialog();

} // namespace vantorel
