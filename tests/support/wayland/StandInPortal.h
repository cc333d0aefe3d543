#pragma once

// The control side of the stand-in desktop portal (portal-standin.py beside this file, started
// by tests/with-services with the wayland service): the tests play the user in the desktop's
// dialogs and the desktop itself through it. Each call waits for the stand-in's answer; a
// failed call fails the test that made it. A QCoreApplication must exist.

#include <QDBusConnection>
#include <QString>

#include <cstdint>
#include <map>
#include <string>

namespace vantorel::testing {

class StandInPortal {
  public:
    // The user's answers in the desktop's dialogs, as the portal reports them.
    enum Answer : std::uint32_t { grant = 0, refuse = 1, otherError = 2 };

    explicit StandInPortal(QDBusConnection bus = QDBusConnection::sessionBus());

    // Every session closed, grants forgotten, settings and counts as at the start.
    void reset();
    // The answer to the next dialog; with none queued every dialog grants.
    void queueAnswer(Answer answer);
    void setDialogDelay(std::uint32_t milliseconds);
    void setGrantedDevices(std::uint32_t mask);
    // "RemoteDesktop" or "GlobalShortcuts"; version 0 takes the interface away, RemoteDesktop 1
    // is a portal that keeps no grant.
    void setInterface(const std::string& name, std::uint32_t version);
    void setAvailableDeviceTypes(std::uint32_t mask);
    // Reads of an interface's properties answer after `milliseconds` (0: at once), as from a
    // portal busy at login.
    void delayProperties(const std::string& name, std::uint32_t milliseconds);
    // The desktop ends the live sessions of an interface ("" for all); how many there were.
    std::uint32_t closeSessions(const std::string& name = {});
    // The user withdraws every kept grant; how many were valid.
    std::uint32_t revokeGrants();
    // "valid", "used", "revoked" or "unknown".
    std::string tokenState(const std::string& token);
    // The user presses the shortcut; how many sessions had it bound.
    std::uint32_t activateShortcut(const std::string& id);
    // How often each portal method was called, with "Dialog" and "Restored".
    std::map<std::string, std::uint32_t> calls();
    std::uint32_t calls(const std::string& method) {
        const auto all = calls();
        const auto found = all.find(method);
        return found == all.end() ? 0 : found->second;
    }
    std::uint32_t liveSessions(const std::string& name = {});
    // The portal leaves the bus now (its sessions end without a word) and takes its name
    // again after `milliseconds`, as a portal that starts after the app; reset() brings it back.
    void away(std::uint32_t milliseconds);
    // The desktop ends the session right after it took the count-th key press from now,
    // before any key call after it; 0: never.
    void closeAfterPresses(std::uint32_t count);
    // While held, key calls get no answer and go nowhere yet, as with a portal that hangs;
    // released, they are handled in order. A restart meanwhile leaves them unanswered.
    void holdKeys(bool hold);
    // From now on the keys it takes reach the compositor late and in bursts, as on a loaded
    // desktop: each call is answered at once, and the keys taken go on together, in order, a
    // random `least`..`most` ms after the first of them. 0, 0: at once again.
    void deliverLate(std::uint32_t least, std::uint32_t most);
    // The portal process starts again (its bus name changes owner); returns once it is back.
    void restart();

  private:
    QDBusConnection bus_;
};

} // namespace vantorel::testing
