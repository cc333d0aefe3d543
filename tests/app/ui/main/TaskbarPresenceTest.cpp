/*
 * Checks on an X11 display that the main window's place in the taskbar follows the dock icon
 * setting. While the window is hidden the tests flip the setting and read the result from
 * TaskbarPresence. For a window already on screen, RootListener takes the window manager's role on
 * its own connection and reads the requests the window sends.
 */
#include "app/ui/main/TaskbarPresence.h"

#include "MainWindowFixture.h"
#include "support/TestServices.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace vantorel::testing {
namespace {

class TaskbarPresenceTest : public MainWindowFixture {
  protected:
    void SetUp() override { VANTOREL_REQUIRE_SERVICE("x11"); }

    void setDockIcon(bool shown) {
        AppSettings settings = controller().settings();
        settings.showDockIcon = shown;
        controller().setSettings(settings);
    }
};

// Without the setting the window never reaches the taskbar, not even for a moment after it
// first appears; hidden, it takes each change at once.
TEST_F(TaskbarPresenceTest, WindowFollowsTheDockIconSetting) {
    // Set before the window is first shown, so its very first appearance is covered.
    setDockIcon(false);
    showWindow();
    EXPECT_EQ(TaskbarPresence::shown(window()), false);

    window().hide();
    setDockIcon(true);
    EXPECT_EQ(TaskbarPresence::shown(window()), true);
    showWindow();
    EXPECT_EQ(TaskbarPresence::shown(window()), true);

    window().hide();
    setDockIcon(false);
    EXPECT_EQ(TaskbarPresence::shown(window()), false);
}

// Stands in for the window manager: a mapped window's state is the manager's to change, so the
// window asks it with a client message on the root window.
class RootListener {
  public:
    // xcb_connect never returns null, so failure is read from the connection itself. A failed
    // connection leaves listening_ false and must still be passed to xcb_disconnect.
    RootListener() : xcb_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(xcb_) != 0) {
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(xcb_)).data->root;
        // X lets only one client select substructure redirect on a window, so being granted it on
        // the root shows that no window manager is running.
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        // Refused when a real window manager runs.
        std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
            xcb_request_check(xcb_,
                              xcb_change_window_attributes_checked(xcb_, root_, XCB_CW_EVENT_MASK, &mask)),
            &std::free);
        listening_ = !error;
    }
    ~RootListener() { xcb_disconnect(xcb_); }

    bool listening() const { return listening_; }

    // The next _NET_WM_STATE request: its action (1 add, 0 remove) and first property.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> nextStateRequest(xcb_atom_t state) {
        // Polls up to a deadline instead of blocking, so a request that never comes gives nullopt
        // after two seconds and not a hung test. Events that don't match are dropped for good.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < deadline) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(xcb_),
                                                                             &std::free);
            if (!event) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // The top bit marks events sent by another client, as these messages are: 0xa1 masked
            // with 0x7f is 0x21, the client message type.
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
                continue;
            }
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            if (message->type == state) {
                return std::pair{message->data.data32[0], message->data.data32[1]};
            }
        }
        return std::nullopt;
    }

  private:
    xcb_connection_t* xcb_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    bool listening_ = false;
};

// Atoms belong to the X server, not to a connection, so a value fetched over Qt's connection can
// be compared with messages read by RootListener.
xcb_atom_t atom(const char* name) {
    xcb_connection_t* xcb = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            xcb, xcb_intern_atom(xcb, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

TEST_F(TaskbarPresenceTest, ShownWindowAsksTheWindowManager) {
    showWindow();
    // Created only after the window is shown: once redirect is selected, the server hands map
    // requests to this listener, which never carries them out, so the window would not appear.
    RootListener manager;
    if (!manager.listening()) {
        GTEST_SKIP() << "a window manager runs on this display";
    }
    const xcb_atom_t state = atom("_NET_WM_STATE");
    const xcb_atom_t skip = atom("_NET_WM_STATE_SKIP_TASKBAR");
    setDockIcon(false);
    // The hint is the reverse of the setting: turning the icon off adds skip-taskbar (1), turning
    // it on removes it (0).
    EXPECT_EQ(manager.nextStateRequest(state),
              std::optional(std::pair<std::uint32_t, std::uint32_t>{1, skip}));
    setDockIcon(true);
    EXPECT_EQ(manager.nextStateRequest(state),
              std::optional(std::pair<std::uint32_t, std::uint32_t>{0, skip}));
}

} // namespace
} // namespace vantorel::testing
