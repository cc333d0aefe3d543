// The real `vantorel` started on the test X server after a typing program ended between a key's
// press and its release (killed, say): the key the fake keyboard held comes up.

#include "app/ui/app/AppSandbox.h"
#include "app/ui/app/WindowPairing.h"
#include "platform/x11/FakeKeyboard.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

TEST(StartReleasesKeys, NoKeyOfTheFakeKeyboardStaysDownAfterAStart) {
    VANTOREL_REQUIRE_SERVICE("x11");
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "z"}), 0);
    ASSERT_EQ(x11::FakeKeyboard::keysDown().size(), 1u) << "the typist left its key down";

    testing::AppSandbox sandbox;
    QProcess app;
    ASSERT_TRUE(sandbox.start(app));
    const bool released = testing::settleUntil([] { return x11::FakeKeyboard::keysDown().empty(); }, 20s);
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    app.waitForFinished(20000);
    // Whatever the outcome, nothing stays down for the tests after.
    x11::FakeKeyboard::releaseKeysDown();
    EXPECT_TRUE(released);
}

} // namespace
} // namespace vantorel
