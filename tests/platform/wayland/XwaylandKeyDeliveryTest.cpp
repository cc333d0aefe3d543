#include "platform/wayland/XwaylandKeyDelivery.h"

#include "support/TestServices.h"

#include <gtest/gtest.h>

// Last: Xlib's macros clash with other headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace vantorel::wayland {
namespace {

using namespace std::chrono_literals;
using RawKey = XwaylandKeyDelivery::RawKey;

// Another client of the X server that presses keys, as the compositor does for Xwayland.
class FakeKeys {
  public:
    FakeKeys() : display_(XOpenDisplay(nullptr)) {}
    ~FakeKeys() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    FakeKeys(const FakeKeys&) = delete;
    FakeKeys& operator=(const FakeKeys&) = delete;

    std::uint32_t code(KeySym symbol) const { return XKeysymToKeycode(display_, symbol); }
    void key(std::uint32_t code, bool pressed) {
        XTestFakeKeyEvent(display_, code, pressed ? True : False, CurrentTime);
        XSync(display_, False);
    }

  private:
    Display* display_;
};

class XwaylandKeyDeliveryTest : public ::testing::Test {
  protected:
    void SetUp() override { VANTOREL_REQUIRE_SERVICE("x11"); }
};

// What the compositor does with a keysym, read from the server's layout: the key that has it
// first, with the modifier of its level around it.
TEST_F(XwaylandKeyDeliveryTest, AKeysymsEventsFollowTheLayout) {
    XwaylandKeyDelivery delivery;
    ASSERT_TRUE(delivery.usable());
    FakeKeys keys;
    const std::uint32_t a = keys.code(XK_a);
    const std::uint32_t shift = keys.code(XK_Shift_L);
    ASSERT_NE(a, 0u);
    ASSERT_NE(shift, 0u);
    struct Case {
        std::uint32_t keysym;
        bool pressed;
        std::vector<RawKey> events;
    };
    const std::vector<Case> cases{
        {XK_a, true, {{a, true}}},
        {XK_a, false, {{a, false}}},
        {XK_A, true, {{shift, true}, {a, true}}},
        {XK_A, false, {{a, false}, {shift, false}}},
        // A keysym the layout lacks: the compositor drops it.
        {0x1006771, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(delivery.keysymEvents(c.keysym, c.pressed), c.events);
    }
    EXPECT_EQ(XwaylandKeyDelivery::keycodeEvents(29, true), (std::vector<RawKey>{{37, true}}));
    delivery.watchEnd();
}

// A call returns once its keys showed on the server, not before; keys of the same kind that came
// before the call are not taken for its own; a key that never comes fails at the deadline.
TEST_F(XwaylandKeyDeliveryTest, ACallWaitsForItsOwnKeysOnTheServer) {
    XwaylandKeyDelivery delivery;
    ASSERT_TRUE(delivery.usable());
    FakeKeys keys;
    const std::uint32_t a = keys.code(XK_a);
    const std::uint32_t shift = keys.code(XK_Shift_L);

    // Watching starts with the first call; a key of the same code before the second call is old.
    ASSERT_TRUE(delivery.deliver([&] { keys.key(a, true); keys.key(a, false); return true; },
                                 {{a, true}}, std::chrono::steady_clock::now() + 2s));
    keys.key(a, true);
    keys.key(a, false);
    std::thread late;
    const auto sent = std::chrono::steady_clock::now();
    const bool seen = delivery.deliver(
        [&] {
            late = std::thread([&] {
                std::this_thread::sleep_for(150ms);
                FakeKeys compositor;
                compositor.key(shift, true);
                compositor.key(a, true);
            });
            return true;
        },
        delivery.keysymEvents(XK_A, true), std::chrono::steady_clock::now() + 3s);
    late.join();
    EXPECT_TRUE(seen);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 140ms) << "returned before the keys came";
    keys.key(a, false);
    keys.key(shift, false);

    // Never comes.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(delivery.deliver([] { return true; }, {{a, true}}, before + 300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - before, 290ms);
    // A call that did not go out waits for nothing.
    EXPECT_FALSE(delivery.deliver([] { return false; }, {{a, true}}, std::chrono::steady_clock::now() + 5s));
    delivery.watchEnd();
}

} // namespace
} // namespace vantorel::wayland
