#pragma once

// The real `vantorel` in GNOME's own session (the "gnome" service of tests/with-services:
// gnome-shell with its Xwayland, xdg-desktop-portal and xdg-desktop-portal-gnome on a bus of
// their own), typing through the real portal, whose dialog is answered over the accessibility
// bus as a person answers it.

#include "app/runtime/AppSettings.h"
#include "app/ui/app/AppSandbox.h"
#include "support/PhoneProcess.h"
#include "support/WaylandSession.h"
#include "support/WaylandTarget.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::testing {

class GnomeAppFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Pairs the phone through the app's windows on the X11 server, with the app's secrets kept
    // on the GNOME session's bus, where the app looks for them later; then stops the app.
    void pair();
    void changeSettings(const std::function<void(AppSettings&)>& change);
    PhoneProcess::Pump pump() const;

    // Starts the app in the GNOME session with a grant kept from an earlier run, so that it asks
    // the portal at its start, and answers the portal's dialog with `choice` ("share" or
    // "cancel"); fails the test when no dialog came or it could not be answered.
    void startAnswering(const std::string& choice, const QProcessEnvironment& extra = {});
    // Presses the shell's own "Stop Screen Sharing", as the person at the desktop does.
    ::testing::AssertionResult stopSharingInTheShell();
    void stopApp();

    // A window to type into in the GNOME session: the GTK 4 text field (native) or the Qt one
    // on the shell's Xwayland.
    WaylandTarget::Options window(bool onX) const;

    std::vector<std::string> send(const std::vector<std::string>& codes,
                                  const std::vector<std::string>& options = {});
    // Sends `code` while it is answered as not typed (the session is still coming up), until
    // it is typed; the answers, one a line, go into `answers`; the last one is returned.
    std::string sendUntilTyped(const std::string& code, std::string& answers,
                               std::chrono::milliseconds limit = std::chrono::seconds(20));

    // One of tests/support/wayland's Python helpers in the GNOME session; its exit status, with
    // its output in `output`.
    int runHelper(const std::string& script, const QStringList& arguments, std::string& output,
                  std::chrono::milliseconds limit) const;
    QProcessEnvironment gnomeEnvironment(QProcessEnvironment environment) const;

    std::filesystem::path settingsFile() const;
    std::filesystem::path phoneFolder() const;

    std::optional<WaylandSession> gnome;
    AppSandbox sandbox;
    QProcess app;
};

} // namespace vantorel::testing
