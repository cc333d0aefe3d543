#pragma once

// The real `vantorel` in GNOME's own session (the "gnome" service of tests/with-services:
// gnome-shell with its Xwayland, xdg-desktop-portal and xdg-desktop-portal-gnome on a bus of
// their own), typing through the real portal, whose dialog is answered over the accessibility
// bus as a person answers it.

#include "PairedAppFixture.h"
#include "support/WaylandSession.h"
#include "support/WaylandTarget.h"

#include <QProcessEnvironment>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>

namespace vantorel::testing {

class GnomeAppFixture : public PairedAppFixture {
  protected:
    // A send types at each speed up to hundreds of characters through the portal.
    GnomeAppFixture() : PairedAppFixture(std::chrono::seconds(120)) {}

    void SetUp() override;

    // Pairs the phone through the app's windows on the X11 server, with the app's secrets kept
    // on the GNOME session's bus, where the app looks for them later; then stops the app.
    void pair();

    // Starts the app in the GNOME session with a grant kept from an earlier run, so that it asks
    // the portal at its start, and answers the portal's dialog with `choice` ("share" or
    // "cancel"); fails the test when no dialog came or it could not be answered.
    void startAnswering(const std::string& choice, const QProcessEnvironment& extra = {});
    // Presses the shell's own "Stop Screen Sharing", as the person at the desktop does.
    ::testing::AssertionResult stopSharingInTheShell();

    // A window to type into in the GNOME session: the GTK 4 text field (native) or the Qt one
    // on the shell's Xwayland.
    WaylandTarget::Options window(bool onX) const;

    // One of tests/support/wayland's Python helpers in the GNOME session; its exit status, with
    // its output in `output`.
    int runHelper(const std::string& script, const QStringList& arguments, std::string& output,
                  std::chrono::milliseconds limit) const;
    QProcessEnvironment gnomeEnvironment(QProcessEnvironment environment) const;

    std::optional<WaylandSession> gnome;
};

} // namespace vantorel::testing
