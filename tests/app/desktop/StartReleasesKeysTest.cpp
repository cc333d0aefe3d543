// The real `vantorel` started on the test X server after a run of it ended between a key's press
// and its release (killed, say): the key that run noted as held comes up, and a key another
// program holds through the same fake keyboard (xdotool here) stays down.

#include "app/desktop/x11/X11Services.h"
#include "app/ui/app/AppSandbox.h"
#include "app/ui/app/WindowPairing.h"
#include "platform/x11/FakeKeyboard.h"
#include "platform/x11/HeldKeysNote.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <csignal>
#include <memory>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

int keycode(unsigned long keysym) {
    std::unique_ptr<Display, decltype(&XCloseDisplay)> display(XOpenDisplay(nullptr), &XCloseDisplay);
    return display ? XKeysymToKeycode(display.get(), keysym) : 0;
}

TEST(StartReleasesKeys, OnlyTheKeysAKilledRunOfThisAppLeftDownComeUpAtAStart) {
    VANTOREL_REQUIRE_SERVICE("x11");
    const std::filesystem::path note = X11Services::heldKeysNoteFile();
    ASSERT_FALSE(note.empty()) << "no runtime folder";
    const int q = keycode(XK_q);
    const int z = keycode(XK_z);
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "q"}), 0);
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "z"}), 0);
    {
        // As a run would have left it that held q when it was killed; no process has this id.
        x11::HeldKeysNote left(note, x11::HeldKeysNote::Run{2147483600L, 0});
        const int keys[] = {q};
        left.holding(keys);
    }
    ASSERT_EQ(x11::FakeKeyboard::keysDown().size(), 2u);

    testing::AppSandbox sandbox;
    QProcess app;
    ASSERT_TRUE(sandbox.start(app));
    const bool released =
        testing::settleUntil([&] { return x11::FakeKeyboard::keysDown() == std::vector<int>{z}; }, 20s);
    const std::vector<int> down = x11::FakeKeyboard::keysDown();
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    app.waitForFinished(20000);
    // Whatever the outcome, nothing stays down for the tests after.
    x11::FakeKeyboard::releaseKeysDown();
    EXPECT_TRUE(released) << "down after the start: " << ::testing::PrintToString(down);
    EXPECT_EQ(down, std::vector<int>{z}) << "xdotool's key must stay down";
}

} // namespace
} // namespace vantorel
