#include "platform/x11/KeyboardGrabCheck.h"

#include "X11TestSupport.h"
#include "XRequestGate.h"

#include "support/XServerKeys.h"

#include <X11/extensions/XTest.h>

#include <memory>
#include <string>

namespace vantorel::x11 {
namespace {

using namespace std::chrono_literals;
using KeyboardGrabCheckTest = testing::X11Test;

// Keys that come while the check's grab is held (the grab and its release went apart: another
// client's turn, a loaded machine) wait and then go to the focused window; none is taken by the
// check and lost to the person.
TEST_F(KeyboardGrabCheckTest, KeysTypedWhileItsGrabIsHeldReachTheFocusAfterIt) {
    testing::TestWindow window;
    window.takeFocus();
    testing::XRequestGate gate(XCB_GRAB_KEYBOARD);
    ASSERT_TRUE(gate.connected());

    KeyboardGrabCheck check(gate.connection(), gate.root());
    ASSERT_TRUE(gate.waitUntilAnswered(5s)) << "the server did not answer the check's grab";

    const std::unique_ptr<Display, int (*)(Display*)> typist(vantorel::testing::openDisplay({}, {}),
                                                             &XCloseDisplay);
    ASSERT_TRUE(typist);
    for (const char* name : {"a", "b", "c"}) {
        const KeyCode key = XKeysymToKeycode(typist.get(), XStringToKeysym(name));
        XTestFakeKeyEvent(typist.get(), key, True, CurrentTime);
        XTestFakeKeyEvent(typist.get(), key, False, CurrentTime);
    }
    // The first round trip has the server take the keys in, the second one has it hand them out
    // (it turns to its input queue between two clients' turns), while the grab is still held.
    XSync(typist.get(), False);
    XSync(typist.get(), False);
    gate.open();

    EXPECT_EQ(check.othersHoldKeyboard(), false);
    EXPECT_TRUE(window.waitForText("abc")) << "the focused window got \"" << window.text() << "\"";
}

} // namespace
} // namespace vantorel::x11
