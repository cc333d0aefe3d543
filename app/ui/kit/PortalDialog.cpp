/*
 * Tells from the XDG_CURRENT_DESKTOP variable whether the user will meet GNOME's permission dialog
 * or another desktop's.
 */
#include "app/ui/kit/PortalDialog.h"

#include <cstdlib>

namespace vantorel {

PortalDialog portalDialogFor(std::string_view currentDesktop) {
    // Every GNOME session names it ("GNOME", "ubuntu:GNOME", "GNOME-Classic:GNOME").
    return currentDesktop.find("GNOME") != std::string_view::npos ? PortalDialog::gnome
                                                                  : PortalDialog::generic;
}

PortalDialog sessionPortalDialog() {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    // getenv returns null for an unset variable, and a string_view must not be built from null.
    return portalDialogFor(desktop != nullptr ? desktop : "");
}

} // namespace vantorel
