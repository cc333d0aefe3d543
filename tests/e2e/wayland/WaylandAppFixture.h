#pragma once

// The real `vantorel` in the Wayland session of the test services: started as a Wayland desktop
// starts it (on Xwayland), with its own folders, the stand-in portal and a phone to send with.

#include "PairedAppFixture.h"
#include "support/WaylandSession.h"
#include "support/WaylandTarget.h"
#include "support/wayland/StandInPortal.h"

#include <QProcessEnvironment>

#include <optional>
#include <string>

namespace vantorel::testing {

class WaylandAppFixture : public PairedAppFixture {
  protected:
    WaylandAppFixture() : PairedAppFixture(std::chrono::seconds(30)) {}

    void SetUp() override;
    void TearDown() override;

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

    std::optional<WaylandSession> session;
    StandInPortal portal;
};

} // namespace vantorel::testing
