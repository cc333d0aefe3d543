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

TEST_F(SecureInputProbeTest, EitherAGrabOrAPasswordFieldIsEnough) {
    testing::TestWindow window;
    window.takeFocus();
    struct Case {
        bool grabbed;
        bool passwordField;
        bool secure;
    };
    for (const Case& c : {Case{false, false, false}, Case{false, true, true}, Case{true, false, true},
                          Case{true, true, true}}) {
        SCOPED_TRACE(::testing::Message()
                     << "grabbed " << c.grabbed << ", password field " << c.passwordField);
        std::optional<testing::ChildClient> prompt;
        if (c.grabbed) {
            prompt.emplace(std::vector<std::string>{"grab-keyboard"});
            ASSERT_EQ(prompt->readyLine(), "grabbed");
        }
        SecureInputProbe probe({}, [&] { return c.passwordField; });
        EXPECT_EQ(probe.isSecureInputActive(), c.secure);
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
