#pragma once

#include "app/output/NoticePresenting.h"
#include "app/output/OutputClock.h"
#include "app/output/OutputExecuting.h"
#include "app/output/PipelineEnvironment.h"
#include "app/output/PipelineOutcome.h"
#include "app/output/PipelineOverrides.h"
#include "app/output/RunState.h"
#include "app/output/SendingDevice.h"
#include "app/runtime/AsyncSerialGate.h"
#include "app/runtime/Locked.h"
#include "core/base/TimeZone.h"
#include "protocol/wire/WireTypes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace vantorel {

// Decides for every accepted scan whether and where it may be typed, types or pastes it, and
// says what happened. One per app. Runs are blocking code on worker threads, one at a time
// in arrival order; `applyPause` may come from any thread at any moment.
class OutputPipeline {
  public:
    // Runs a task later on the GUI thread, never inline.
    using GuiThreadPost = std::function<void(std::function<void()>)>;

    // Scans that keep arriving within this time of the previous run's end form one burst.
    static constexpr std::chrono::seconds burstWindow{3};
    // The longest a run waits for the desktop to name an app that just came to the front; the
    // desktop says how long it is still deciding, this only bounds a desktop that never ends.
    static constexpr std::chrono::milliseconds frontmostNameWait{3500};
    static constexpr std::chrono::milliseconds frontmostNamePoll{10};
    // Under a block list, how long after a change in front a run waits for the new app to be
    // named before it takes it for one that is never named. A busy app tells only when it gets
    // round to it; the desktop itself takes an app for hung after 5 s without an answer.
    static constexpr std::chrono::milliseconds busyFrontmostWait{5000};
    // A wait for a name that lasts this long is shown on the panel.
    static constexpr std::chrono::milliseconds frontmostWaitShown{500};
    // Where the desktop may not name the app in front, it also tells a moment late that another
    // app took the keyboard from this app's window: a run that finds this app in front waits
    // this long for that news before it refuses for it.
    static constexpr std::chrono::milliseconds ownFrontLateness{250};

    // The collaborators must outlive the pipeline and every task it posted.
    OutputPipeline(PipelineEnvironment& environment, NoticePresenting& notices, OutputExecuting& executor,
                   OutputClock& clock, GuiThreadPost postToGuiThread);

    OutputPipeline(const OutputPipeline&) = delete;
    OutputPipeline& operator=(const OutputPipeline&) = delete;

    // Never throws: every refusal or interruption is an outcome. A stop request (the server
    // cancelled the scan) ends the run at its next wait or check.
    PipelineOutcome handleScan(const ScanItem& scan, const SendingDevice& device,
                               const PipelineOverrides& overrides, std::stop_token stop);

    // Interrupts whatever the pipeline is doing and makes the rest of the current burst be
    // answered as cancelled. Never blocks on the panel.
    void applyPause();

  private:
    struct Run;
    struct Resolution;

    PipelineOutcome decide(Run& run);
    std::optional<PipelineOutcome> countdownAndRecheck(Run& run, std::int64_t seconds);
    PipelineOutcome output(Run& run);
    TypingCheckResult checkStep(Run& run, bool checkFocus);
    PipelineOutcome outcomeOfOutput(const Run& run, const TypingResult& result, std::optional<LogNote> note);

    void awaitFrontmostName(const Run& run);
    Resolution resolveTarget(const Run& run) const;
    // Why the target rules (this app itself, the allow or block list) refuse `app`; none when
    // they take it.
    std::optional<LogNote> ruleRefusal(const Run& run, const AppIdentity& app) const;
    bool selfTargetAllowed(const Run& run) const;
    std::string displayName(const Run& run, const AppIdentity& app) const;
    void markBatchTargetLost(bool onResolutionFailure);
    bool isRecent(const RunState& state, OutputClock::Instant now) const;

    PipelineEnvironment& environment_;
    NoticePresenting& notices_;
    OutputExecuting& executor_;
    OutputClock& clock_;
    GuiThreadPost postToGuiThread_;
    AsyncSerialGate gate_;
    Locked<RunState> runState_;
    // Made once: building a zone is slow, and the process-wide default does not change.
    TimeZone timeZone_;
};

} // namespace vantorel
