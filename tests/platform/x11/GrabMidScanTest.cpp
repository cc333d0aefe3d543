// A password prompt (another X client) grabs the keyboard in the middle of a scan typed through
// the pipeline: the run stops there, never told typed, and the phone hears as many characters as
// reached the window in front. The server gives no way to press a key only if no one holds the
// keyboard: the one key whose test passed in the moment before the grab may still reach the
// prompt, and is not counted.
#include "X11TestSupport.h"
#include "XTestPipeline.h"
#include "support/XServerKeys.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace vantorel::x11 {
namespace {

using namespace std::chrono_literals;
using GrabMidScanTest = testing::X11Test;

TEST_F(GrabMidScanTest, APromptThatGrabsMidScanGetsAtMostTheKeyOnItsWayAndThePhoneHearsWhatTheWindowGot) {
    std::string code;
    // The longest scan the template takes.
    while (code.size() < 512) {
        code += "prompt" + std::to_string(code.size()) + "x";
    }
    code.resize(512);
    const SendingDevice device{"Scanner", Bytes(32, 7), true};
    ScanItem scan;
    scan.code = code;
    scan.symbology = "code128";

    // The grab lands at another point of the typing each round.
    for (const std::size_t grabAt : {40u, 150u, 233u, 320u, 411u}) {
        SCOPED_TRACE(::testing::Message() << "grab after " << grabAt << " characters");
        testing::TestWindow window;
        window.takeFocus();
        ContinuousOutputClock clock;
        testing::XTestExecutor executor(clock);
        // Wired as the app wires it.
        SecureInputProbe probe({}, {}, {},
                               [&] { return executor.keyPoster().othersHeldKeyboardAtLastPress(); });
        testing::PipelineEnvironmentOverX11 environment(
            probe, AppIdentity{4242, "org.example.Editor", "Editor", {}});
        testing::NoNotices notices;
        OutputPipeline pipeline(environment, notices, executor, clock, [](std::function<void()>) {});
        // A client of its own that grabs the keyboard as a prompt does, and counts the presses it gets.
        vantorel::testing::XKeyboardGrabber prompt({}, {});
        std::atomic<bool> grabbed{false};
        std::jthread grabber([&](std::stop_token stop) {
            while (!stop.stop_requested() && window.text().size() < grabAt) {
                std::this_thread::yield();
            }
            grabbed = !stop.stop_requested() && prompt.grab();
        });
        std::stop_source stop;
        const PipelineOutcome outcome = pipeline.handleScan(scan, device, {}, stop.get_token());
        grabber.request_stop();
        grabber.join();
        ASSERT_TRUE(grabbed) << static_cast<int>(outcome.decision.result) << " "
                             << static_cast<int>(outcome.decision.reason.value_or(AckReason{})) << " "
                             << outcome.decision.detail.value_or("") << " window got "
                             << window.text().size();

        EXPECT_EQ(outcome.decision.result, AckResult::logged);
        EXPECT_EQ(outcome.decision.reason, AckReason::secureInput);
        const std::string detail = outcome.decision.detail.value_or("");
        const std::string marker = "interrupted after ";
        ASSERT_EQ(detail.rfind(marker, 0), 0u) << detail;
        const auto told = static_cast<std::size_t>(std::atol(detail.c_str() + marker.size()));
        // Whatever arrives arrives within the time the window gets to decode it.
        window.waitForText(code.substr(0, told + 1), 300ms);
        EXPECT_EQ(window.text(), code.substr(0, told)) << "the phone was told " << told;
        EXPECT_LE(prompt.presses(), 1) << "keys of the scan that went into the prompt";
    }
}

} // namespace
} // namespace vantorel::x11
