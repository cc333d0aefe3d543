#include "platform/x11/FakeKeyboard.h"

#include "X11TestSupport.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <csignal>
#include <memory>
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

TEST(FakeKeyboardWithoutDisplay, FindsAndReleasesNothing) {
    EXPECT_EQ(FakeKeyboard::keysDown(":999"), std::vector<int>{});
    EXPECT_EQ(FakeKeyboard::releaseKeysDown(":999"), std::vector<int>{});
}

} // namespace
} // namespace vantorel::x11
