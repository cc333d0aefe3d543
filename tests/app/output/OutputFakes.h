#pragma once

// In-memory stand-ins for every seam of the output pipeline, all driven by one manual clock.

#include "app/output/KeyEventPosting.h"
#include "app/output/NoticePresenting.h"
#include "app/output/OutputClock.h"
#include "app/output/OutputExecuting.h"
#include "app/output/PasteboardWriting.h"
#include "app/output/PipelineEnvironment.h"
#include "app/output/TypingEngine.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vantorel::testing {

// Time moves only when someone sleeps or the test advances it.
class ManualClock final : public OutputClock {
  public:
    Instant now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void sleep(std::chrono::milliseconds duration, std::stop_token stop) override {
        std::function<void()> slept;
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(duration);
            if (!stop.stop_requested()) {
                now_ += duration;
            }
            slept = onSleep;
        }
        if (slept) {
            slept();
        }
    }
    void advance(std::chrono::milliseconds duration) {
        std::lock_guard lock(mutex_);
        now_ += duration;
    }
    std::vector<std::chrono::milliseconds> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }

    // Called after each sleep, outside the lock; set it before the run.
    std::function<void()> onSleep;

  private:
    mutable std::mutex mutex_;
    Instant now_{std::chrono::hours(1)};
    std::vector<std::chrono::milliseconds> sleeps_;
};

struct PostedKey {
    std::uint16_t keyCode = 0;
    std::uint64_t flags = 0;
    std::u16string unicode;
    bool operator==(const PostedKey&) const = default;
};

class FakePoster final : public KeyEventPosting {
  public:
    bool post(std::uint16_t keyCode, std::uint64_t flags, std::u16string_view unicode) override {
        if (failFrom && posts.size() >= *failFrom) {
            if (onFail) {
                onFail();
            }
            return false;
        }
        posts.push_back({keyCode, flags, std::u16string(unicode)});
        if (onPost) {
            onPost(posts.size());
        }
        return true;
    }

    // A poster that sends without waiting: each post is one mark, and the session's answers
    // come when the run settles.
    std::uint64_t mark() override { return posts.size(); }
    KeyAcceptance acceptedThrough(std::uint64_t since) override {
        settledSince.push_back(since);
        if (refusedFrom && *refusedFrom >= since && *refusedFrom < posts.size()) {
            return {*refusedFrom, refusalUnanswered};
        }
        return {posts.size(), false};
    }

    std::vector<PostedKey> posts;
    // Posts from this index on fail.
    std::optional<std::size_t> failFrom;
    // Posts from this index on go out, and the session refuses them.
    std::optional<std::size_t> refusedFrom;
    // ... or never answers them instead.
    bool refusalUnanswered = false;
    // The `since` of each acceptedThrough().
    std::vector<std::uint64_t> settledSince;
    // Called with the number of posts so far, after each one.
    std::function<void(std::size_t)> onPost;
    std::function<void()> onFail;
};

class FakePasteboard final : public PasteboardWriting {
  public:
    void write(const std::string& text) override { writes.push_back(text); }
    void scheduleRestore() override { ++restoresScheduled; }

    std::vector<std::string> writes;
    int restoresScheduled = 0;
};

class FakeEnvironment final : public PipelineEnvironment {
  public:
    static constexpr std::int32_t ownPid = 100;

    FakeEnvironment() { values.configuration.characterDelayMilliseconds = 0; }

    Values runtimeValues() const override {
        return locked([&] { return values; });
    }
    bool paused() const override {
        return locked([&] { return values.paused; });
    }
    bool selfTargetAllowed() const override {
        return locked([&] { return values.selfTargetAllowed; });
    }
    bool checkDevice(const Bytes&) const override {
        return locked([&] { return deviceAllowed; });
    }
    std::optional<AppIdentity> frontmostApplication() const override {
        return locked([&] { return frontmost; });
    }
    bool frontmostMayBeUnknown() const override {
        return locked([&] { return mayBeUnknown; });
    }
    bool frontmostSettling() const override {
        const std::function<bool()> answer = locked([&] { return settling; });
        return answer && answer();
    }
    std::optional<std::chrono::milliseconds> unnamedFrontmostAge() const override {
        const std::function<std::optional<std::chrono::milliseconds>()> answer =
            locked([&] { return unnamedAge; });
        return answer ? answer() : std::nullopt;
    }
    std::optional<std::int32_t> focusedApplicationPID() const override {
        return locked([&] { return focusedPid; });
    }
    std::optional<AppIdentity> application(std::int32_t pid) const override {
        return locked([&]() -> std::optional<AppIdentity> {
            for (const AppIdentity& app : running) {
                if (app.pid == pid) {
                    return app;
                }
            }
            return std::nullopt;
        });
    }
    bool accessibilityTrusted() const override {
        return locked([&] { return trusted; });
    }
    bool secureInputActive() const override {
        return locked([&] { return secureInput; });
    }
    bool ownWindowHoldsKeyboard() const override {
        return locked([&] { return ownWindowGrab; });
    }
    std::int32_t ownProcessID() const override { return ownPid; }

    // Changes made while a run may read them from another thread.
    template <class F> void change(F&& edit) {
        std::lock_guard lock(mutex_);
        edit(*this);
    }

    Values values;
    bool deviceAllowed = true;
    std::optional<AppIdentity> frontmost;
    // No frontmost app means the desktop does not say (Wayland), not that none is in front.
    bool mayBeUnknown = false;
    // Asked, outside the lock, whether a name for the app in front may be on its way.
    std::function<bool()> settling;
    // Asked, outside the lock, how long ago the unnamed app in front came there.
    std::function<std::optional<std::chrono::milliseconds>()> unnamedAge;
    std::optional<std::int32_t> focusedPid;
    std::vector<AppIdentity> running;
    bool trusted = true;
    bool secureInput = false;
    // A menu or panel of this app has the keyboard grabbed.
    bool ownWindowGrab = false;

  private:
    template <class F> std::invoke_result_t<F> locked(F&& read) const {
        std::lock_guard lock(mutex_);
        return read();
    }
    mutable std::mutex mutex_;
};

class FakeNotices final : public NoticePresenting {
  public:
    bool countdown(const CountdownNotice& notice, std::stop_token stop) override {
        shown.push_back(notice);
        return onCountdown ? onCountdown(notice, stop) : true;
    }
    void cancelCountdown() override { ++cancels; }
    void showWaitingForFrontmost() override { waitingShown.push_back(true); }
    void endWaitingForFrontmost() override { waitingShown.push_back(false); }

    std::vector<CountdownNotice> shown;
    int cancels = 0;
    // The waiting notice shown (true) and taken off (false), in order.
    std::vector<bool> waitingShown;
    // The countdown's answer; by default it runs out.
    std::function<bool(const CountdownNotice&, std::stop_token)> onCountdown;
};

// The real engine over the fake poster and clipboard.
class FakeExecutor final : public OutputExecuting {
  public:
    FakeExecutor(FakePoster& poster, FakePasteboard& pasteboard, OutputClock& clock)
        : engine(poster, &pasteboard, clock) {}

    std::shared_ptr<const KeyMap> currentKeyMap() override { return keyMap; }
    std::optional<bool> currentInputSourceIsASCIICapable() override { return asciiCapable; }
    TypingResult perform(const TypingRequest& request, const TypingCheck& check,
                         std::stop_token stop) override {
        requests.push_back(request);
        return engine.type(request, check, stop);
    }
    InputSourceSwitch switchToASCII() override {
        ++switches;
        if (onSwitch) {
            onSwitch();
        }
        return switchAnswer;
    }
    void restoreInputSource() override { ++restores; }

    TypingEngine engine;
    std::shared_ptr<const KeyMap> keyMap = std::make_shared<KeyMap>();
    std::optional<bool> asciiCapable = true;
    InputSourceSwitch switchAnswer = InputSourceSwitch::switched;
    std::function<void()> onSwitch;
    std::vector<TypingRequest> requests;
    int switches = 0;
    int restores = 0;
};

} // namespace vantorel::testing
