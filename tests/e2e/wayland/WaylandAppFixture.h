#pragma once

// The real `vantorel` in the Wayland session of the test services: started as a Wayland desktop
// starts it (on Xwayland), with its own folders, the stand-in portal and a phone to send with.

#include "app/runtime/AppSettings.h"
#include "app/ui/app/AppSandbox.h"
#include "support/PhoneProcess.h"
#include "support/WaylandSession.h"
#include "support/WaylandTarget.h"
#include "support/wayland/StandInPortal.h"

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

class WaylandAppFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Pairs the phone through the app's windows on the X11 server, as on a desktop's X11
    // session, then stops the app; the phone stays paired.
    void pairOnX11();
    // The app's settings file loaded, edited by `change` and saved again.
    void changeSettings(const std::function<void(AppSettings&)>& change);

    PhoneProcess::Pump pump() const;
    std::filesystem::path settingsFile() const;
    std::filesystem::path phoneFolder() const;
    // `environment` pointed at the Xwayland server.
    QProcessEnvironment xwaylandEnvironment(QProcessEnvironment environment) const;

    // Starts the app with no platform chosen for it, plus `extra`, and waits for its main
    // window on Xwayland (fails the test when none shows).
    void startInWayland(const QProcessEnvironment& extra = {});
    // The app started as above with a grant kept from an earlier run, and its keyboard session
    // live; then a moment for its main window to take the keyboard, so that a window the test
    // opens next comes in front of it.
    void startGranted(const QProcessEnvironment& extra = {});
    // The block-list runs: the code alone, typed fast, nothing shown or heard, and
    // `blockedAppID` ("Blocked Notes") on the block list.
    static void blockList(AppSettings& settings);
    // A window launched from the desktop entry of `blockedAppID`, which the app names it by.
    WaylandTarget::Options blockedAppWindow() const;
    static const std::string blockedAppID;
    // The paired app started on Wayland with a kept grant, typing one character at a time with
    // nothing shown or heard, and its keyboard session live; then `target` opened (after the
    // app's window, so that it has the focus) and a first scan typed into it and cleared, so
    // that what follows meets a settled session.
    void startTypingCarefully(std::optional<WaylandTarget>& target);
    // The main window's X id on Xwayland; 0 while none is shown.
    unsigned long mainWindow() const;
    // The X id of the app's shown window of that title (a regular expression); 0 without one.
    unsigned long window(const std::string& title) const;
    // The X window the window manager names active; 0 for none.
    unsigned long activeWindow() const;
    // Asks the running app to show itself, as the desktop's launcher does, and waits until its
    // main window is the active one.
    bool showAppWindow();
    // The main window minimised, as its title bar's button does.
    bool minimiseAppWindow();
    void stopApp();

    // One line per code: "CODE\tRESULT[\tREASON[\tDETAIL]]".
    std::vector<std::string> send(const std::vector<std::string>& codes,
                                  const std::vector<std::string>& options = {});
    // Sends `code` again while it is answered as not typed, as a user scans again, until an
    // answer says it was typed or began to be (sent again, its start would be typed twice), or
    // the limit is up. Every answer goes into `answers`, one a line; the last one is returned
    // (empty when none came).
    std::string sendUntilTyped(const std::string& code, std::string& answers,
                               std::chrono::milliseconds limit = std::chrono::seconds(20));

    std::optional<WaylandSession> session;
    StandInPortal portal;
    AppSandbox sandbox;
    QProcess app;
};

bool startsWith(const std::string& line, const std::string& prefix);

} // namespace vantorel::testing
