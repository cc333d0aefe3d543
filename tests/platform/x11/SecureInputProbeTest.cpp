#include "platform/x11/SecureInputProbe.h"

#include "X11TestSupport.h"

#include <optional>
#include <string>
#include <vector>

namespace vantorel::x11 {
namespace {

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

TEST(SecureInputProbeWithoutDisplay, IsOffUnlessAPasswordFieldHasTheFocus) {
    bool passwordField = false;
    SecureInputProbe probe(":999", [&] { return passwordField; });
    EXPECT_FALSE(probe.isSecureInputActive());
    // The grab's answer is reused for a while; the password field's never is.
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
