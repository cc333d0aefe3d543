#include "platform/linux/AccessibleFocusTracker.h"
#include "platform/x11/CoreKeyboard.h"
#include "platform/x11/KeyMap.h"
#include "platform/x11/KeyPoster.h"
#include "platform/x11/SecureInputProbe.h"

#include "app/desktop/x11/X11KeyEventPoster.h"
#include "app/desktop/x11/X11KeyboardLayouts.h"
#include "app/output/OutputPipeline.h"
#include "app/output/TypingEngine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vantorel;
using Clock = std::chrono::steady_clock;

const AppIdentity editor{200, "org.gnome.TextEditor", "Text Editor", {"gnome-text-editor"}};

class Environment final : public PipelineEnvironment {
  public:
    explicit Environment(std::function<bool()> secureInput = [] { return false; })
        : secureInput_(std::move(secureInput)) {
        values.configuration = OutputConfiguration(AppSettings());
        values.configuration.outputTemplate = OutputTemplate::barcodeEnter();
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
    bool secureInputActive() const override { return secureInput_(); }
    std::int32_t ownProcessID() const override { return 100; }

    Values values;

  private:
    std::function<bool()> secureInput_;
};

class Notices final : public NoticePresenting {
  public:
    bool countdown(const CountdownNotice&, std::stop_token) override { return true; }
    void cancelCountdown() override {}
};

// Notes when the first key of each run goes out.
class Poster final : public KeyEventPosting {
  public:
    bool post(std::uint16_t, std::uint64_t, std::u16string_view) override {
        if (!firstPost) {
            firstPost = Clock::now();
        }
        return true;
    }
    std::optional<Clock::time_point> firstPost;
};

// The top row of a PC keyboard, as the key map of a US layout has it.
std::shared_ptr<const KeyMap> digitsKeyMap() {
    auto map = std::make_shared<KeyMap>();
    const char* digits = "1234567890";
    for (int i = 0; i < 10; ++i) {
        map->strokes[std::string(1, digits[i])] = {static_cast<std::uint16_t>(10 + i), false};
    }
    map->commandVKeyCode = 55;
    return map;
}

class Executor final : public OutputExecuting {
  public:
    Executor(KeyEventPosting& poster, OutputClock& clock, std::shared_ptr<const KeyMap> map = digitsKeyMap())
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

// The pipeline's own cost from handleScan to the first posted key event: a single 13-digit
// scan with the "barcode-enter" template, no countdown.
void measureToFirstKey(benchmark::State& state, Environment& environment) {
    Notices notices;
    Poster poster;
    ContinuousOutputClock clock;
    Executor executor(poster, clock);
    OutputPipeline pipeline(environment, notices, executor, clock, [](std::function<void()>) {});
    const SendingDevice device{"Scanner", Bytes(32, 7), true};
    ScanItem scan;
    scan.code = "4006381333931";
    scan.symbology = "ean13";
    std::stop_source stop;

    std::vector<double> latencies;
    for (auto _ : state) {
        poster.firstPost.reset();
        const Clock::time_point start = Clock::now();
        PipelineOutcome outcome = pipeline.handleScan(scan, device, {}, stop.get_token());
        benchmark::DoNotOptimize(outcome);
        const double seconds = std::chrono::duration<double>(*poster.firstPost - start).count();
        latencies.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    std::nth_element(latencies.begin(), latencies.begin() + latencies.size() / 2, latencies.end());
    state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
}

void handleScanToFirstKey(benchmark::State& state) {
    Environment environment;
    measureToFirstKey(state, environment);
}
BENCHMARK(handleScanToFirstKey)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same with secure input asked as the app asks it: the password-field tracker's answer, then
// the keyboard-grab probe (its X display absent here, so it never grabs the developer's keyboard).
void handleScanToFirstKeyWithPasswordFieldCheck(benchmark::State& state) {
    AccessibleFocusTracker tracker;
    x11::SecureInputProbe probe(":65535", [&tracker] { return tracker.passwordFieldFocused(); });
    Environment environment([&probe] { return probe.isSecureInputActive(); });
    measureToFirstKey(state, environment);
}
BENCHMARK(handleScanToFirstKeyWithPasswordFieldCheck)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Only the X server of tests/with-services: these type, or grab the keyboard, on the display they
// are given, which must not be the developer's own. Skips the benchmark otherwise.
bool onTestXServer(benchmark::State& state) {
    const char* services = std::getenv("VANTOREL_TEST_SERVICES");
    if (services == nullptr || std::string_view(services).find("x11") == std::string_view::npos ||
        std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("needs the test X server (run under tests/with-services)");
        return false;
    }
    return true;
}

// Typing into an X server as the app types on X11: characters per second of a 100-character scan
// of letters and digits, the pipeline's check before each key (with the keyboard-grab test), the
// engine and XTest presses. Needs DISPLAY (tests/with-services gives an Xvfb); without one it skips.
void typeScanOnX11(benchmark::State& state) {
    if (!onTestXServer(state)) {
        return;
    }
    x11::X11Connection connection;
    const std::optional<x11::CoreKeyboard> keyboard = x11::CoreKeyboard::read(connection);
    if (!keyboard) {
        state.SkipWithError("cannot read the X server's keyboard");
        return;
    }
    auto map = std::make_shared<KeyMap>(X11KeyboardLayouts::convert(x11::KeyMap::build(*keyboard)));
    auto keyPoster = std::make_shared<x11::KeyPoster>();
    // Wired as the app wires it on X11.
    x11::SecureInputProbe probe({}, {}, {},
                                [keyPoster] { return keyPoster->othersHeldKeyboardAtLastPress(); });
    Environment environment([&probe] { return probe.isSecureInputActive(); });
    environment.values.configuration.outputTemplate = OutputTemplate::barcodeOnly();
    environment.values.configuration.notice = NoticeMode::off;
    Notices notices;
    ContinuousOutputClock clock;
    X11KeyEventPoster poster(keyPoster);
    Executor executor(poster, clock, map);
    OutputPipeline pipeline(environment, notices, executor, clock, [](std::function<void()>) {});
    const SendingDevice device{"Scanner", Bytes(32, 7), true};
    ScanItem scan;
    while (scan.code.size() < 100) {
        scan.code += "scan" + std::to_string(scan.code.size());
    }
    scan.code.resize(100);
    scan.symbology = "code128";
    std::stop_source stop;

    std::int64_t characters = 0;
    for (auto _ : state) {
        PipelineOutcome outcome = pipeline.handleScan(scan, device, {}, stop.get_token());
        poster.finishRun();
        if (outcome.decision.result != AckResult::typed) {
            const std::string why =
                "the scan was not typed: " + outcome.decision.detail.value_or("") + " " +
                std::to_string(static_cast<int>(outcome.decision.reason.value_or(AckReason{})));
            state.SkipWithError(why.c_str());
            return;
        }
        characters += static_cast<std::int64_t>(scan.code.size());
    }
    state.counters["characters_per_second"] =
        benchmark::Counter(static_cast<double>(characters), benchmark::Counter::kIsRate);
}
BENCHMARK(typeScanOnX11)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// One round trip, for scale, and the keyboard-grab test that each key costs.
void x11RoundTrip(benchmark::State& state) {
    if (!onTestXServer(state)) {
        return;
    }
    x11::X11Connection connection;
    for (auto _ : state) {
        benchmark::DoNotOptimize(connection.sync());
    }
}
BENCHMARK(x11RoundTrip)->Unit(benchmark::kMicrosecond);

void keyboardGrabTest(benchmark::State& state) {
    if (!onTestXServer(state)) {
        return;
    }
    x11::SecureInputProbe probe;
    for (auto _ : state) {
        benchmark::DoNotOptimize(probe.isSecureInputActive());
    }
}
BENCHMARK(keyboardGrabTest)->Unit(benchmark::kMicrosecond);

} // namespace
