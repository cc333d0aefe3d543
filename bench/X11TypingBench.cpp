// Typing into an X server as the app types on X11: the pipeline's check before each key (with the
// keyboard-grab probe), the engine, and XTest presses. Needs DISPLAY (tests/with-services gives
// an Xvfb); without one it skips.
#include "app/desktop/x11/X11KeyEventPoster.h"
#include "app/desktop/x11/X11KeyboardLayouts.h"
#include "app/output/OutputPipeline.h"
#include "app/output/TypingEngine.h"
#include "platform/x11/CoreKeyboard.h"
#include "platform/x11/KeyMap.h"
#include "platform/x11/KeyPoster.h"
#include "platform/x11/SecureInputProbe.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace vantorel;

// The main benchmark sends one fixed scan per iteration through OutputPipeline::handleScan.
// Environment answers the pipeline's questions with constants, except those about the keyboard
// grab, which go to a real SecureInputProbe. Executor passes the typing to a TypingEngine, whose
// keys leave through an X11KeyEventPoster. That poster and the probe's callback share one
// x11::KeyPoster, so the probe hears about the presses made here. Two smaller benchmarks time a
// single sync and a single probe call, to set the main figure against.
const AppIdentity editor{200, "org.gnome.TextEditor", "Text Editor", {"gnome-text-editor"}};

// Frontmost, focused and looked-up application are all the same editor, so the target never
// changes during a run; only the probe's answers can vary.
class Environment final : public PipelineEnvironment {
  public:
    explicit Environment(x11::SecureInputProbe& probe) : probe_(probe) {
        values.configuration = OutputConfiguration(AppSettings());
        // Only the code itself is to be typed, so the code's length can stand for the characters
        // sent.
        values.configuration.outputTemplate = OutputTemplate::barcodeOnly();
        values.configuration.notice = NoticeMode::off;
        // With no delay between characters, the rate shows the cost of the work and not of a
        // configured wait.
        values.configuration.characterDelayMilliseconds = 0;
    }
    Values runtimeValues() const override { return values; }
    bool paused() const override { return false; }
    bool selfTargetAllowed() const override { return false; }
    bool checkDevice(const Bytes&) const override { return true; }
    std::optional<AppIdentity> frontmostApplication() const override { return editor; }
    std::optional<std::int32_t> focusedApplicationPID() const override { return editor.pid; }
    std::optional<AppIdentity> application(std::int32_t) const override { return editor; }
    bool accessibilityTrusted() const override { return true; }
    bool secureInputActive() const override { return probe_.isSecureInputActive(); }
    bool ownWindowHoldsKeyboard() const override {
        return probe_.ownWindowGrabs() && probe_.holder() == x11::SecureInputProbe::Holder::thisApp;
    }
    std::int32_t ownProcessID() const override { return getpid(); }

    Values values;

  private:
    // Held by reference: the probe must outlive this object, so it is declared first in
    // typeScanOnX11.
    x11::SecureInputProbe& probe_;
};

class Notices final : public NoticePresenting {
  public:
    // Returns at once, so a countdown would add no time to a scan.
    bool countdown(const CountdownNotice&, std::stop_token) override { return true; }
    void cancelCountdown() override {}
};

// The key map is fixed at construction and no input source is ever switched, which leaves the
// engine's typing as the work measured.
class Executor final : public OutputExecuting {
  public:
    Executor(KeyEventPosting& poster, OutputClock& clock, std::shared_ptr<const KeyMap> map)
        : engine_(poster, nullptr, clock), keyMap_(std::move(map)) {}
    std::shared_ptr<const KeyMap> currentKeyMap() override { return keyMap_; }
    std::optional<bool> currentInputSourceIsASCIICapable() override { return true; }
    TypingResult perform(const TypingRequest& request, const TypingCheck& check,
                         std::stop_token stop) override {
        return engine_.type(request, check, stop);
    }
    InputSourceSwitch switchToASCII() override { return InputSourceSwitch::notNeeded; }
    void restoreInputSource() override {}

  private:
    TypingEngine engine_;
    std::shared_ptr<const KeyMap> keyMap_;
};

// Characters per second of a 100-character scan of letters and digits, check and all.
void typeScanOnX11(benchmark::State& state) {
    const char* display = std::getenv("DISPLAY");
    x11::X11Connection connection;
    std::optional<x11::CoreKeyboard> keyboard = x11::CoreKeyboard::read(connection);
    if (display == nullptr || !keyboard) {
        state.SkipWithError("no X server (run under tests/with-services)");
        return;
    }
    // Built once, outside the timed loop; a layout changed during the run is not picked up.
    auto map = std::make_shared<KeyMap>(X11KeyboardLayouts::convert(x11::KeyMap::build(*keyboard)));
    auto keyPoster = std::make_shared<x11::KeyPoster>();
    // Wired as the app wires it on X11.
    x11::SecureInputProbe probe({}, {}, {},
                                [keyPoster] { return keyPoster->othersHeldKeyboardAtLastPress(); });
    Environment environment(probe);
    Notices notices;
    ContinuousOutputClock clock;
    X11KeyEventPoster poster(keyPoster);
    Executor executor(poster, clock, map);
    OutputPipeline pipeline(environment, notices, executor, clock, [](std::function<void()>) {});
    const SendingDevice device{"Scanner", Bytes(32, 7), true};
    ScanItem scan;
    // The length grows 0, 5 ("scan0"), 10 ("scan5"), 16 ("scan10"), then by 6 up to 100; the
    // resize below holds it to 100 even if the pieces change.
    while (scan.code.size() < 100) {
        scan.code += "scan" + std::to_string(scan.code.size());
    }
    scan.code.resize(100);
    scan.symbology = "code128";
    std::stop_source stop;

    std::int64_t characters = 0;
    for (auto _ : state) {
        PipelineOutcome outcome = pipeline.handleScan(scan, device, {}, stop.get_token());
        // Inside the loop, so its time counts too, and ahead of the check, so it also runs after a
        // scan that failed.
        poster.finishRun();
        // A refused scan could end early and pass for a fast one, so the first one stops the
        // benchmark.
        if (outcome.decision.result != AckResult::typed) {
            // A missing reason prints as the number of AckReason{}, so that number alone does not
            // prove a reason was given.
            const std::string why =
                "the scan was not typed: " + outcome.decision.detail.value_or("") + " " +
                std::to_string(static_cast<int>(outcome.decision.reason.value_or(AckReason{})));
            state.SkipWithError(why.c_str());
            return;
        }
        characters += static_cast<std::int64_t>(scan.code.size());
    }
    // kIsRate divides the total by the elapsed time: 10 scans in 2 seconds give 1,000 / 2 = 500.
    state.counters["characters_per_second"] =
        benchmark::Counter(static_cast<double>(characters), benchmark::Counter::kIsRate);
}
// Wall-clock time, since the X server works in another process and waiting for it would not show
// in this one's CPU time.
BENCHMARK(typeScanOnX11)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

namespace {

// One round trip, for scale, and the keyboard-grab test that each key costs.
void x11RoundTrip(benchmark::State& state) {
    vantorel::x11::X11Connection connection;
    if (!connection.connected()) {
        state.SkipWithError("no X server (run under tests/with-services)");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(connection.sync());
    }
}
BENCHMARK(x11RoundTrip)->Unit(benchmark::kMicrosecond);

// This probe gets none of the callbacks that typeScanOnX11 passes, so the figure is for the test
// without them.
void keyboardGrabTest(benchmark::State& state) {
    vantorel::x11::SecureInputProbe probe;
    for (auto _ : state) {
        benchmark::DoNotOptimize(probe.isSecureInputActive());
    }
}
BENCHMARK(keyboardGrabTest)->Unit(benchmark::kMicrosecond);

} // namespace
