#include "platform/x11/FakeKeyboard.h"

#include "X11TestSupport.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace vantorel::x11 {
namespace {

using FakeKeyboardTest = testing::X11Test;

bool coreKeyDown(int code) {
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), &XCloseDisplay);
    char keys[32] = {};
    XQueryKeymap(display.get(), keys);
    return (static_cast<unsigned char>(keys[code / 8]) & (1u << (code % 8))) != 0;
}

// A typing program killed between a key's press and its release leaves the key down on the
// server's fake keyboard, repeated into the window in front; releasing what that keyboard holds
// brings it up, and leaves nothing else down.
TEST_F(FakeKeyboardTest, AKeyLeftDownByAKilledTypistComesUp) {
    const int z = static_cast<int>(keyboard->keycodeForKeysym(XK_z));
    testing::TestWindow window;
    window.takeFocus();
    {
        testing::ChildClient typist({"press-key"});
        ASSERT_EQ(typist.readyLine(), "pressed");
        ::kill(typist.pid(), SIGKILL);
        typist.finish();
    }
    ASSERT_TRUE(window.waitForText("z"));
    EXPECT_EQ(FakeKeyboard::keysDown(), std::vector<int>{z}) << "the kill left it down";
    EXPECT_TRUE(coreKeyDown(z));

    EXPECT_EQ(FakeKeyboard::releaseKeysDown(), std::vector<int>{z});
    EXPECT_EQ(FakeKeyboard::keysDown(), std::vector<int>{});
    EXPECT_FALSE(coreKeyDown(z));
    EXPECT_EQ(FakeKeyboard::releaseKeysDown(), std::vector<int>{}) << "nothing else was down";
}

// Other programs type through the same fake keyboard (an on-screen keyboard, a VNC server,
// xdotool): only the keys a run of this app noted as held come up, and only once that run is gone.
TEST_F(FakeKeyboardTest, OnlyTheKeysAGoneRunOfThisAppNotedComeUp) {
    const int z = static_cast<int>(keyboard->keycodeForKeysym(XK_z));
    const int q = static_cast<int>(keyboard->keycodeForKeysym(XK_q));
    vantorel::testing::TemporaryDirectory folder;
    const std::string note = (folder.path() / "held-keys").string();
    {
        testing::ChildClient other({"press-key", "q"});
        ASSERT_EQ(other.readyLine(), "pressed");
    }
    testing::ChildClient typist({"press-key", "z", note});
    ASSERT_EQ(typist.readyLine(), "pressed");
    ASSERT_EQ(FakeKeyboard::keysDown(), (std::vector<int>{std::min(z, q), std::max(z, q)}));
    EXPECT_EQ(FakeKeyboard::releaseKeysLeftDown(note), std::vector<int>{}) << "its run still types";

    ::kill(typist.pid(), SIGKILL);
    typist.finish();
    EXPECT_EQ(FakeKeyboard::releaseKeysLeftDown(note), std::vector<int>{z});
    EXPECT_EQ(FakeKeyboard::keysDown(), std::vector<int>{q}) << "another program's key";
    EXPECT_EQ(FakeKeyboard::releaseKeysLeftDown(note), std::vector<int>{}) << "the note went with the keys";
    FakeKeyboard::releaseKeysDown();
}

TEST(FakeKeyboardWithoutDisplay, FindsAndReleasesNothing) {
    EXPECT_EQ(FakeKeyboard::keysDown(":999"), std::vector<int>{});
    EXPECT_EQ(FakeKeyboard::releaseKeysDown(":999"), std::vector<int>{});
}

} // namespace
} // namespace vantorel::x11
