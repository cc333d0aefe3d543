#include "platform/x11/SecureInputProbe.h"

#include "X11TestSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <optional>
#include <string>
#include <vector>

namespace vantorel::x11 {
namespace {

using namespace std::chrono_literals;
using SecureInputProbeTest = testing::X11Test;

TEST_F(SecureInputProbeTest, OnWhileAnotherClientHoldsTheKeyboard) {
    SecureInputProbe probe;
    EXPECT_FALSE(probe.isSecureInputActive());
    testing::TestWindow window;
    window.takeFocus();
    {
        testing::ChildClient prompt({"grab-keyboard"});
        ASSERT_EQ(prompt.readyLine(), "grabbed");
        EXPECT_TRUE(testing::eventually([&] { return probe.isSecureInputActive(); }));
    }
    EXPECT_TRUE(testing::eventually([&] { return !probe.isSecureInputActive(); }));
    // The probe's own grab is gone at once: the focused window still gets the keys.
    EXPECT_FALSE(SecureInputProbe().isSecureInputActive());
}

// The server does not say who holds a grab: while this app says a window of its own grabs, a
// grab is taken for its (the other client here stands in for Qt's grab of that window), and keys
// go to that window, not into a password field. Without a grab on the server, this app's word
// changes nothing.
TEST_F(SecureInputProbeTest, WhoHasTheKeyboardByGrabPasswordFieldAndOwnWindow) {
    testing::TestWindow window;
    window.takeFocus();
    using Holder = SecureInputProbe::Holder;
    struct Case {
        bool grabbed;
        bool passwordField;
        bool ownWindowGrabs;
        Holder holder;
    };
    for (const Case& c : {Case{false, false, false, Holder::none}, Case{false, true, false, Holder::another},
                          Case{true, false, false, Holder::another}, Case{true, true, false, Holder::another},
                          Case{true, false, true, Holder::thisApp}, Case{true, true, true, Holder::thisApp},
                          Case{false, false, true, Holder::none}, Case{false, true, true, Holder::another}}) {
        SCOPED_TRACE(::testing::Message() << "grabbed " << c.grabbed << ", password field " << c.passwordField
                                          << ", own window grabs " << c.ownWindowGrabs);
        std::optional<testing::ChildClient> prompt;
        if (c.grabbed) {
            prompt.emplace(std::vector<std::string>{"grab-keyboard"});
            ASSERT_EQ(prompt->readyLine(), "grabbed");
        }
        SecureInputProbe probe(
            {}, [&] { return c.passwordField; }, [&] { return c.ownWindowGrabs; });
        EXPECT_EQ(probe.holder(), c.holder);
        EXPECT_EQ(probe.isSecureInputActive(), c.holder == Holder::another);
    }
}

// The test grab freezes every keyboard while it is held: it is held only while the server handles
// the grab and its release, which leave together, never across a round trip or a stalled thread.
// Another client that tries to grab the keyboard all the while a probe runs flat out finds it
// taken only when the server turned to it between the two (its time for this client ran out);
// held across a round trip, a quarter of its tries did.
TEST_F(SecureInputProbeTest, ItsTestGrabIsHeldNoLongerThanTheServerTakesForIt) {
    testing::TestWindow window;
    window.takeFocus();
    SecureInputProbe probe;
    std::atomic<long> probes{0};
    std::jthread probing([&](std::stop_token stop) {
        while (!stop.stop_requested()) {
            probe.isSecureInputActive();
            ++probes;
        }
    });
    X11Connection observer;
    ASSERT_TRUE(observer.connected());
    long attempts = 0;
    long foundTaken = 0;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 2s) {
        const xcb_grab_keyboard_cookie_t grab = xcb_grab_keyboard(
            observer.get(), 0, observer.root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_ungrab_keyboard(observer.get(), XCB_CURRENT_TIME);
        XcbReply<xcb_grab_keyboard_reply_t> reply(xcb_grab_keyboard_reply(observer.get(), grab, nullptr));
        ASSERT_TRUE(reply);
        ++attempts;
        foundTaken += reply->status != XCB_GRAB_STATUS_SUCCESS ? 1 : 0;
    }
    probing.request_stop();
    probing.join();
    const double heldShare = static_cast<double>(foundTaken) / static_cast<double>(attempts);
    const double probeMicroseconds = 2e6 / static_cast<double>(probes.load());
    std::printf("[ grab     ] %ld probes of %.0f us; another client found the keyboard taken in %ld of %ld "
                "tries: held about %.2f us a probe\n",
                probes.load(), probeMicroseconds, foundTaken, attempts, heldShare * probeMicroseconds);
    ASSERT_GT(probes.load(), 100);
    EXPECT_LT(heldShare, 0.01);
}

TEST(SecureInputProbeWithoutDisplay, IsOffUnlessAPasswordFieldHasTheFocus) {
    bool passwordField = false;
    SecureInputProbe probe(":999", [&] { return passwordField; });
    EXPECT_FALSE(probe.isSecureInputActive());
    // Asked afresh each time.
    passwordField = true;
    EXPECT_TRUE(probe.isSecureInputActive());
    passwordField = false;
    EXPECT_FALSE(probe.isSecureInputActive());
}

TEST(SecureInputProbeWithoutDisplay, IsOff) {
    EXPECT_FALSE(SecureInputProbe(":999").isSecureInputActive());
}

} // namespace
} // namespace vantorel::x11
