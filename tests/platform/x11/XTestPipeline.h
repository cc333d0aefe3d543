/*
 * Lets a test drive the output pipeline with real X11 parts at its edges while the other
 * conditions stay fixed. The environment passes the probe's verdict on secure input through and
 * answers the rest with constants or the one target application. The executor hands a typing
 * request to the engine, whose posts reach a KeyPoster as characters.
 */
#pragma once

// The receiver's pieces as they meet in the app on X11: the secure-input probe behind the
// pipeline's environment, and the typing engine posting through XTest.

#include "platform/x11/KeyPoster.h"
#include "platform/x11/SecureInputProbe.h"

#include "app/output/OutputPipeline.h"
#include "app/output/TypingEngine.h"

#include "X11TestSupport.h"

#include <unistd.h>

#include <memory>
#include <string>

namespace vantorel::x11::testing {

class PipelineEnvironmentOverX11 final : public PipelineEnvironment {
  public:
    // The probe is kept by reference and must outlive the environment.
    PipelineEnvironmentOverX11(SecureInputProbe& probe, vantorel::AppIdentity target)
        : probe_(probe), target_(std::move(target)) {
        values.configuration = OutputConfiguration(AppSettings());
        values.configuration.outputTemplate = OutputTemplate::barcodeOnly();
        values.configuration.notice = NoticeMode::off;
        values.configuration.characterDelayMilliseconds = 0;
    }
    Values runtimeValues() const override { return values; }
    bool paused() const override { return false; }
    bool selfTargetAllowed() const override { return false; }
    bool checkDevice(const Bytes&) const override { return true; }
    // One identity answers for the frontmost application, the focus and any process ID looked up,
    // so these answers never contradict each other.
    std::optional<vantorel::AppIdentity> frontmostApplication() const override { return target_; }
    std::optional<std::int32_t> focusedApplicationPID() const override { return target_.pid; }
    std::optional<vantorel::AppIdentity> application(std::int32_t) const override { return target_; }
    bool accessibilityTrusted() const override { return true; }
    bool secureInputActive() const override { return probe_.isSecureInputActive(); }
    std::int32_t ownProcessID() const override { return getpid(); }

    // Public so that a test can adjust it; runtimeValues() returns a copy of the state at that
    // moment.
    Values values;

  private:
    SecureInputProbe& probe_;
    vantorel::AppIdentity target_;
};

// Lets a countdown succeed at once, without waiting or looking at the stop token.
class NoNotices final : public NoticePresenting {
  public:
    bool countdown(const CountdownNotice&, std::stop_token) override { return true; }
    void cancelCountdown() override {}
};

// Posts ASCII text only: the scans here are letters and digits.
class XTestPoster final : public KeyEventPosting {
  public:
    bool post(std::uint16_t, std::uint64_t, std::u16string_view unicode) override {
        std::string text;
        for (char16_t unit : unicode) {
            text.push_back(static_cast<char>(unit));
        }
        return poster.postCharacter(text, strokeFor(map, text));
    }
    KeyPoster poster;
    // Read once at construction: a keyboard layout changed later does not reach the strokes looked
    // up here.
    KeyMap map = currentKeyMap();
};

class XTestExecutor final : public OutputExecuting {
  public:
    explicit XTestExecutor(OutputClock& clock) : engine_(poster_, nullptr, clock) {}
    std::shared_ptr<const vantorel::KeyMap> currentKeyMap() override { return keyMap_; }
    std::optional<bool> currentInputSourceIsASCIICapable() override { return true; }
    TypingResult perform(const TypingRequest& request, const TypingCheck& check,
                         std::stop_token stop) override {
        TypingResult result = engine_.type(request, check, stop);
        // Ends the poster's run after each request, whatever result the engine returned.
        poster_.poster.finishRun();
        return result;
    }
    InputSourceSwitch switchToASCII() override { return InputSourceSwitch::notNeeded; }
    void restoreInputSource() override {}
    KeyPoster& keyPoster() { return poster_.poster; }

  private:
    // Must stay declared before engine_, which is constructed with it.
    XTestPoster poster_;
    TypingEngine engine_;
    // A default map that only answers currentKeyMap(); the strokes are looked up in XTestPoster's
    // own map.
    std::shared_ptr<const vantorel::KeyMap> keyMap_ = std::make_shared<vantorel::KeyMap>();
};

} // namespace vantorel::x11::testing
