#include "platform/x11/SecureInputProbe.h"

#include "X11TestSupport.h"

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

TEST(SecureInputProbeWithoutDisplay, IsOff) {
    EXPECT_FALSE(SecureInputProbe(":999").isSecureInputActive());
}

} // namespace
} // namespace vantorel::x11
