#include "app/desktop/wayland/WaylandServices.h"

#include "app/desktop/wayland/PortalKeyPacer.h"
#include "app/desktop/wayland/WaylandDesktop.h"
#include "app/desktop/wayland/WaylandKeyEventPoster.h"
#include "app/desktop/wayland/WaylandKeyboardLayouts.h"
#include "app/desktop/wayland/WaylandSession.h"
#include "app/desktop/x11/TurnTakingKeyPoster.h"
#include "app/desktop/x11/X11Session.h"
#include "app/output/TypingEngine.h"
#include "platform/wayland/RemoteDesktopSession.h"
#include "platform/wayland/XwaylandKeyDelivery.h"

#include <unistd.h>

namespace vantorel::WaylandServices {

void install(ControllerServices& services, std::shared_ptr<x11::FrontmostTracker> frontmost,
             std::shared_ptr<x11::SecureInputProbe> secureInput, std::shared_ptr<KeyboardLayouts> layouts,
             std::shared_ptr<KeyboardTurn> turn) {
    auto portal = std::make_shared<wayland::RemoteDesktopSession>();
    // This app's own windows are X windows, which the X server names exactly.
    auto accessibleFrontmost = std::make_shared<wayland::AccessibleFrontmostTracker>(
        std::string(), std::make_shared<x11::DesktopEntries>(), Logger("dev.uzuvazi.vidurido.mac", "system"),
        static_cast<std::int32_t>(::getpid()));
    services.accessibilityTrusted = [portal] { return portal->keyboardReady(); };
    auto desktop = std::make_shared<WaylandDesktop>(std::move(frontmost), std::move(secureInput),
                                                    accessibleFrontmost, services.accessibilityTrusted,
                                                    [turn] { return turn->held(); });
    services.desktop = desktop;
    services.keyboardLayouts = std::make_shared<WaylandKeyboardLayouts>(layouts);

    // Each key goes once the one before it reached the window in front; an X connection of its
    // own, since the popups' drain below may wait on the GUI thread meanwhile. A portal's
    // ConnectToEIS (libei: one socket, events in order) would replace these key calls and their
    // pacing here; Debian 12 has neither.
    auto pacer = std::make_shared<PortalKeyPacer>(
        [weakDesktop = std::weak_ptr(desktop)] {
            const std::shared_ptr<WaylandDesktop> desktop = weakDesktop.lock();
            return desktop && desktop->frontOnX();
        },
        std::make_shared<wayland::XwaylandKeyDelivery>());
    WaylandKeyEventPoster::Keyboard keyboard{
        [portal, pacer](std::uint32_t keysym, bool pressed) {
            return pacer->keysym(keysym, pressed, [&] { return portal->keysym(keysym, pressed); });
        },
        [portal, pacer](std::uint32_t code, bool pressed) {
            return pacer->keycode(code, pressed, [&] { return portal->keycode(code, pressed); });
        },
        [portal] { return portal->flush(); }, [portal] { return portal->sent(); },
        [portal](std::uint64_t mark) {
            const wayland::RemoteDesktopSession::Acceptance accepted = portal->acceptedThrough(mark);
            return KeyAcceptance{accepted.through, accepted.unanswered};
        }};
    auto pasteKey = [layouts]() -> std::uint16_t {
        const std::shared_ptr<const KeyMap> map = layouts->currentKeyMap();
        return map && map->commandVKeyCode ? *map->commandVKeyCode : TypingEngine::fallbackPasteKeyCode;
    };
    auto poster =
        std::make_shared<WaylandKeyEventPoster>(std::move(keyboard), services.pasteboard.get(),
                                                std::move(pasteKey), WaylandKeyEventPoster::Sleep{}, turn);
    // The poster uses the clipboard swap, which the services keep alive as long as it.
    services.keyPoster = std::make_shared<TurnTakingKeyPoster>(poster, turn);
    // The compositor hands keys on a moment after the portal took them: a popup of this app on
    // Xwayland waits until those sent to an X window are there, or they would land in it. Keys
    // for a native window never reach it.
    auto delivery = std::make_shared<wayland::XwaylandKeyDelivery>();
    turn->setReachesPopups([weakDesktop = std::weak_ptr(desktop)] {
        const std::shared_ptr<WaylandDesktop> desktop = weakDesktop.lock();
        return desktop && desktop->frontOnX();
    });
    turn->setDrain([portal, weakDesktop = std::weak_ptr(desktop),
                    delivery](std::chrono::steady_clock::time_point deadline) {
        const std::shared_ptr<WaylandDesktop> desktop = weakDesktop.lock();
        if (desktop && portal->keyboardReady() && desktop->frontOnX()) {
            delivery->await([&](std::uint32_t code, bool pressed) { return portal->keycode(code, pressed); },
                            deadline);
        }
    });
    services.typingRunFinished = [poster, pacer] {
        poster->finishRun();
        pacer->runEnded();
    };
    services.session = std::make_shared<WaylandSession>(
        services.session, portal, accessibleFrontmost,
        std::make_shared<wayland::PortalHotKey>(X11Session::onGuiThread), services.defaults);
}

} // namespace vantorel::WaylandServices
