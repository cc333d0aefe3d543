#include "app/output/OutputPipeline.h"

#include "core/base/Log.h"
#include "core/output/OutputRenderer.h"

#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vantorel {
namespace {

// How this app is named as a target, whatever its window says.
constexpr std::string_view ownAppName = "Vantorel";
// How an app in front that the desktop does not name is shown.
constexpr std::string_view unknownAppName = "Unknown app";

const Logger& systemLog() {
    static const Logger logger("dev.uzuvazi.vidurido.mac", "system");
    return logger;
}

PipelineOutcome answer(AckResult result, std::optional<AckReason> reason,
                       std::optional<std::string> targetName = std::nullopt) {
    return PipelineOutcome{.decision = ScanDecision{result, reason, std::nullopt},
                           .targetName = std::move(targetName)};
}

// Cancelled before anything was acted upon: the phone may send the scan again.
PipelineOutcome retryableCancel(std::optional<std::string> targetName = std::nullopt) {
    PipelineOutcome outcome = answer(AckResult::logged, AckReason::cancelled, std::move(targetName));
    outcome.isRetryable = true;
    return outcome;
}

PipelineOutcome blockedApp(LogNote note, std::optional<std::string> name) {
    PipelineOutcome outcome = answer(AckResult::logged, AckReason::blockedApp, name);
    outcome.decision.detail = std::move(name);
    outcome.note = note;
    return outcome;
}

PipelineOutcome interrupted(AckReason reason, std::int64_t count, const std::string& targetName) {
    PipelineOutcome outcome = answer(AckResult::logged, reason, targetName);
    outcome.decision.detail = "interrupted after " + std::to_string(count) + " characters";
    outcome.note = LogNote::interrupted(count);
    return outcome;
}

AckReason renderFailureReason(const OutputRenderError& error) {
    switch (error.kind()) {
    case OutputRenderError::Kind::barcodeTooLong:
    case OutputRenderError::Kind::outputTooLong:
        return AckReason::tooLong;
    case OutputRenderError::Kind::emptyBarcode:
        return AckReason::empty;
    case OutputRenderError::Kind::invalidCharacters:
        return AckReason::invalidCharacters;
    }
    return AckReason::receiverError;
}

std::vector<TypingStep> typingSteps(const std::vector<OutputAction>& actions) {
    std::vector<TypingStep> steps;
    steps.reserve(actions.size());
    for (const OutputAction& action : actions) {
        steps.push_back(std::visit(
            [](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, OutputAction::Text>) {
                    return TypingStep::text(value.text);
                } else if constexpr (std::is_same_v<T, OutputAction::Key>) {
                    return TypingStep::key(typingKey(value.key));
                } else {
                    return TypingStep::delay(value.milliseconds);
                }
            },
            action.value));
    }
    return steps;
}

} // namespace

// One scan's way through the pipeline.
struct OutputPipeline::Run {
    const ScanItem& scan;
    const SendingDevice& device;
    const PipelineOverrides& overrides;
    std::stop_token stop;

    OutputConfiguration configuration{};
    std::vector<OutputAction> actions{};
    std::optional<std::string> typedText{};
    std::int32_t ownPid = 0;
    AppIdentity target{};
    // The desktop did not say which app is in front; it must stay unsaid until the end.
    bool targetUnknown = false;
    std::string targetName{};
    // The cancel generation seen once the target was known; any change interrupts the run.
    std::int64_t generation = 0;
    bool firstCheck = true;
    // The app the desktop named in front while an unnamed one was typed into.
    std::optional<AppIdentity> namedWhileTyping{};
};

// The target, or the outcome that refuses the scan.
struct OutputPipeline::Resolution {
    std::optional<AppIdentity> target;
    PipelineOutcome failure{};
    // The target stands for an app in front that the desktop does not name.
    bool unknown = false;
};

OutputPipeline::OutputPipeline(PipelineEnvironment& environment, NoticePresenting& notices,
                               OutputExecuting& executor, OutputClock& clock, GuiThreadPost postToGuiThread)
    : environment_(environment), notices_(notices), executor_(executor), clock_(clock),
      postToGuiThread_(std::move(postToGuiThread)), timeZone_(TimeZone::current()) {}

PipelineOutcome OutputPipeline::handleScan(const ScanItem& scan, const SendingDevice& device,
                                           const PipelineOverrides& overrides, std::stop_token stop) {
    // A scan cancelled while it waits leaves the queue: nothing was done, so it may come again.
    if (!gate_.acquire(stop)) {
        return retryableCancel();
    }
    struct Release {
        AsyncSerialGate& gate;
        ~Release() { gate.release(); }
    } release{gate_};

    const OutputClock::Instant now = clock_.now();
    const bool paused = environment_.paused();
    runState_.withLock([&](RunState& state) {
        const bool stopOutlivedPause = state.stop == RunStop::cancelled(true) && !paused;
        if (!isRecent(state, now) || stopOutlivedPause) {
            state.stop.reset();
            state.batchTarget.reset();
        }
    });
    runState_.withLock([](RunState& state) { state.inFlight = true; });

    Run run{scan, device, overrides, std::move(stop)};
    PipelineOutcome outcome;
    try {
        outcome = decide(run);
    } catch (const std::exception& error) {
        // A collaborator failed: say so rather than leave the phone without an answer.
        systemLog().error(std::string("output run failed: ") + error.what());
        outcome = answer(AckResult::rejected, AckReason::receiverError);
    }

    const OutputClock::Instant finished = clock_.now();
    runState_.withLock([&](RunState& state) {
        state.inFlight = false;
        state.lastFinished = finished;
    });
    return outcome;
}

void OutputPipeline::applyPause() {
    const OutputClock::Instant now = clock_.now();
    const bool paused = environment_.paused();
    runState_.withLock([&](RunState& state) {
        if (state.inFlight || isRecent(state, now)) {
            state.stop = RunStop::cancelled(paused);
        }
        ++state.cancelGeneration;
    });
    postToGuiThread_([&notices = notices_] { notices.cancelCountdown(); });
}

PipelineOutcome OutputPipeline::decide(Run& run) {
    const PipelineEnvironment::Values values = environment_.runtimeValues();
    run.configuration = values.configuration;
    if (run.overrides.outputTemplate) {
        run.configuration.outputTemplate = *run.overrides.outputTemplate;
    }
    if (run.overrides.notice) {
        run.configuration.notice = *run.overrides.notice;
    }
    if (run.overrides.targetPolicy) {
        run.configuration.targetPolicy = *run.overrides.targetPolicy;
    }

    if (run.stop.stop_requested()) {
        return retryableCancel();
    }
    if (!run.device.enabled) {
        return answer(AckResult::rejected, AckReason::deviceDisabled);
    }
    if (!run.overrides.usesGivenDevice && !environment_.checkDevice(run.device.publicKey)) {
        return answer(AckResult::rejected, AckReason::deviceDisabled);
    }
    if (environment_.paused()) {
        return answer(AckResult::logged, AckReason::paused);
    }
    if (run.configuration.mode == OutputMode::off) {
        return answer(AckResult::logged, AckReason::outputOff);
    }

    const OutputContext context{run.scan.code,     run.scan.symbology, run.scan.quantity, run.device.name,
                                run.scan.listName, run.scan.scannedAt, timeZone_};
    try {
        run.actions = OutputRenderer::render(run.configuration.outputTemplate.components, context,
                                             run.configuration.options);
    } catch (const OutputRenderError& error) {
        return answer(AckResult::rejected, renderFailureReason(error));
    } catch (const std::exception&) {
        return answer(AckResult::rejected, AckReason::receiverError);
    }
    try {
        run.typedText = OutputRenderer::describe(OutputRenderer::render(
            OutputTemplate::barcodeOnly().components, context, run.configuration.options));
    } catch (const std::exception&) {
        // Only the log loses the typed text.
        run.typedText.reset();
    }

    if (!environment_.accessibilityTrusted()) {
        return answer(AckResult::logged, AckReason::noAccessibility);
    }
    if (environment_.secureInputActive()) {
        return answer(AckResult::logged, AckReason::secureInput);
    }

    run.ownPid = environment_.ownProcessID();
    awaitFrontmostName(run);
    Resolution resolution = resolveTarget(run);
    if (!resolution.target) {
        if (run.scan.isBatch) {
            markBatchTargetLost(true);
        }
        return resolution.failure;
    }
    run.target = *resolution.target;
    run.targetUnknown = resolution.unknown;
    run.targetName = run.targetUnknown ? std::string(unknownAppName) : displayName(run, run.target);

    // The standing stop, the batch target and the generation are read in one hold, so an
    // interruption lands either before (the stop answers this scan) or after (the changed
    // generation ends the countdown or the typing); none is lost in between.
    enum class Verdict { goOn, stopped, stoppedBatchLost, switchedApp };
    Verdict verdict = Verdict::goOn;
    std::int64_t seconds = 0;
    const bool isBatch = run.scan.isBatch;
    const NoticeMode notice = run.configuration.notice;
    runState_.withLock([&](RunState& state) {
        if (state.stop) {
            verdict = state.stop->isBatchTargetLost() ? Verdict::stoppedBatchLost : Verdict::stopped;
            return;
        }
        if (isBatch && state.batchTarget && state.batchTarget->pid != run.target.pid) {
            state.stop = RunStop::batchTargetLost();
            verdict = Verdict::switchedApp;
            return;
        }
        if (!isBatch) {
            seconds = notice == NoticeMode::everyScan ? 1 : 0;
        } else if (!state.batchTarget) {
            state.batchTarget = run.target;
            seconds = notice == NoticeMode::off ? 0 : 3;
        }
        run.generation = state.cancelGeneration;
    });
    switch (verdict) {
    case Verdict::stopped:
    case Verdict::stoppedBatchLost: {
        PipelineOutcome outcome = answer(AckResult::logged, AckReason::cancelled, run.targetName);
        if (verdict == Verdict::stoppedBatchLost) {
            outcome.note = LogNote::appSwitched();
        }
        return outcome;
    }
    case Verdict::switchedApp:
        return blockedApp(LogNote::appSwitched(), run.targetName);
    case Verdict::goOn:
        break;
    }

    if (seconds > 0) {
        if (std::optional<PipelineOutcome> refused = countdownAndRecheck(run, seconds)) {
            return *refused;
        }
    }
    return output(run);
}

// None when output may go on, else the outcome that ends the run.
std::optional<PipelineOutcome> OutputPipeline::countdownAndRecheck(Run& run, std::int64_t seconds) {
    const bool ranOut = notices_.countdown(
        CountdownNotice{seconds, run.targetName, run.device.name, run.scan.isBatch}, run.stop);

    if (run.stop.stop_requested()) {
        if (run.scan.isBatch) {
            runState_.withLock([](RunState& state) { state.batchTarget.reset(); });
        }
        return retryableCancel(run.targetName);
    }
    const bool paused = environment_.paused();
    bool cancelled = !ranOut || paused;
    runState_.withLock([&](RunState& state) {
        cancelled = cancelled || state.cancelGeneration != run.generation;
        if (cancelled && !state.stop) {
            state.stop = RunStop::cancelled(paused);
        }
    });
    if (cancelled) {
        return answer(AckResult::logged, AckReason::cancelled, run.targetName);
    }
    if (environment_.secureInputActive()) {
        return answer(AckResult::logged, AckReason::secureInput, run.targetName);
    }

    Resolution again = resolveTarget(run);
    if (!again.target) {
        if (run.scan.isBatch) {
            markBatchTargetLost(true);
        }
        return again.failure;
    }
    if (again.unknown != run.targetUnknown || again.target->pid != run.target.pid) {
        if (run.scan.isBatch) {
            markBatchTargetLost(false);
        }
        return blockedApp(LogNote::appSwitched(),
                          again.unknown ? std::string(unknownAppName) : displayName(run, *again.target));
    }
    return std::nullopt;
}

PipelineOutcome OutputPipeline::output(Run& run) {
    TextDelivery delivery = TextDelivery::keystrokes;
    std::optional<LogNote> note;
    bool restoreInputSource = false;
    const auto pasteForInputMethod = [&] {
        delivery = TextDelivery::paste;
        note = LogNote::pastedForInputMethod();
    };
    if (run.configuration.mode == OutputMode::paste) {
        delivery = TextDelivery::paste;
    } else if (executor_.currentInputSourceIsASCIICapable() == false) {
        switch (run.configuration.inputMethodBehavior) {
        case InputMethodBehavior::pasteText:
            pasteForInputMethod();
            break;
        case InputMethodBehavior::typeAnyway:
            break;
        case InputMethodBehavior::switchToABC:
            switch (executor_.switchToASCII()) {
            case InputSourceSwitch::switched:
                restoreInputSource = true;
                break;
            case InputSourceSwitch::notNeeded:
                break;
            case InputSourceSwitch::failed:
                pasteForInputMethod();
                break;
            }
            break;
        }
    }

    const TypingRequest request{typingSteps(run.actions), delivery,
                                run.configuration.characterDelayMilliseconds, executor_.currentKeyMap()};
    const TypingCheck check = [this, &run](bool checkFocus) { return checkStep(run, checkFocus); };
    TypingResult result;
    try {
        result = executor_.perform(request, check, run.stop);
    } catch (...) {
        if (restoreInputSource) {
            executor_.restoreInputSource();
        }
        throw;
    }
    if (restoreInputSource) {
        executor_.restoreInputSource();
    }
    return outcomeOfOutput(run, result, note);
}

TypingCheckResult OutputPipeline::checkStep(Run& run, bool checkFocus) {
    if (run.stop.stop_requested()) {
        return TypingCheckResult::cancelled;
    }
    const std::optional<AppIdentity> front = environment_.frontmostApplication();
    if (run.targetUnknown && front) {
        run.namedWhileTyping = front;
        return TypingCheckResult::targetLost;
    }
    if (!run.targetUnknown && (!front || front->pid != run.target.pid)) {
        return TypingCheckResult::targetLost;
    }
    if ((front && front->pid == run.ownPid && !selfTargetAllowed(run)) ||
        environment_.ownWindowHoldsKeyboard()) {
        return TypingCheckResult::targetLost;
    }
    if (environment_.secureInputActive()) {
        return TypingCheckResult::secureInput;
    }
    if (environment_.paused()) {
        return TypingCheckResult::paused;
    }
    const std::int64_t generation =
        runState_.withLock([](const RunState& state) { return state.cancelGeneration; });
    if (generation != run.generation) {
        return TypingCheckResult::cancelled;
    }
    const bool deviceMayType =
        run.overrides.usesGivenDevice ? run.device.enabled : environment_.checkDevice(run.device.publicKey);
    if (!deviceMayType) {
        return TypingCheckResult::deviceDisabled;
    }
    if (run.firstCheck || checkFocus) {
        run.firstCheck = false;
        const std::optional<std::int32_t> focused = environment_.focusedApplicationPID();
        if (focused && *focused != run.target.pid) {
            return TypingCheckResult::focusElsewhere;
        }
    }
    return TypingCheckResult::proceed;
}

PipelineOutcome OutputPipeline::outcomeOfOutput(const Run& run, const TypingResult& result,
                                                std::optional<LogNote> note) {
    switch (result.result) {
    case TypingCheckResult::proceed: {
        PipelineOutcome outcome = answer(AckResult::typed, std::nullopt, run.targetName);
        outcome.decision.detail = run.targetName;
        outcome.note = note;
        outcome.typedText = run.typedText;
        return outcome;
    }
    case TypingCheckResult::targetLost:
    case TypingCheckResult::focusElsewhere: {
        if (run.scan.isBatch) {
            markBatchTargetLost(false);
        }
        // Typing into an app the desktop did not name stops once it names one, which may be
        // another app; that app is a blocked one only where the rules refuse it.
        const bool refused = !run.targetUnknown || !run.namedWhileTyping ||
                             ruleRefusal(run, *run.namedWhileTyping).has_value();
        return interrupted(refused ? AckReason::blockedApp : AckReason::cancelled, result.count,
                           run.targetName);
    }
    case TypingCheckResult::secureInput:
        return interrupted(AckReason::secureInput, result.count, run.targetName);
    case TypingCheckResult::paused:
        return interrupted(AckReason::paused, result.count, run.targetName);
    case TypingCheckResult::deviceDisabled:
        return interrupted(AckReason::deviceDisabled, result.count, run.targetName);
    case TypingCheckResult::cancelled:
        // A failed post may have left part of a unit behind: never offer it for a retry.
        if (run.stop.stop_requested() && result.count == 0 && !result.postFailed) {
            return retryableCancel(run.targetName);
        }
        if (result.unanswered) {
            // The count is what is known to have arrived; the unanswered key may have too.
            PipelineOutcome outcome = interrupted(AckReason::cancelled, result.count, run.targetName);
            outcome.decision.detail = "may be partly typed: the desktop stopped answering after " +
                                      std::to_string(result.count) + " characters";
            outcome.note = LogNote::desktopStopped();
            return outcome;
        }
        return interrupted(AckReason::cancelled, result.count, run.targetName);
    }
    return interrupted(AckReason::cancelled, result.count, run.targetName);
}

// A run that took an app for unknown is interrupted when its name arrives (it may be another
// app), so a name that is on its way is waited for; the first output has not begun yet. Under a
// block list an app that just came to the front is unknown only for now: a blocked one that is
// busy must not be typed into for being slow to say so. And this app's window in front may be old
// news: the desktop tells late that another app took the keyboard from it.
void OutputPipeline::awaitFrontmostName(const Run& run) {
    if (!environment_.frontmostMayBeUnknown()) {
        return;
    }
    const TargetPolicy& policy = run.configuration.targetPolicy;
    const bool blockList = policy.kind == TargetPolicy::Kind::blockList && !policy.apps.empty();
    const OutputClock::Instant start = clock_.now();
    const auto mayBeNamed = [&] {
        if (const std::optional<AppIdentity> front = environment_.frontmostApplication()) {
            return front->pid == run.ownPid && !selfTargetAllowed(run) &&
                   clock_.now() - start < ownFrontLateness;
        }
        if (environment_.frontmostSettling()) {
            return true;
        }
        const std::optional<std::chrono::milliseconds> age = environment_.unnamedFrontmostAge();
        return blockList && age && *age < busyFrontmostWait;
    };
    // A claim that comes at the end of the busy wait is still checked.
    const OutputClock::Instant deadline =
        start + (blockList ? busyFrontmostWait : std::chrono::milliseconds(0)) + frontmostNameWait;
    bool shown = false;
    while (mayBeNamed() && !run.stop.stop_requested() && clock_.now() < deadline) {
        if (!shown && clock_.now() - start >= frontmostWaitShown) {
            notices_.showWaitingForFrontmost();
            shown = true;
        }
        clock_.sleep(frontmostNamePoll, run.stop);
    }
    if (shown) {
        notices_.endWaitingForFrontmost();
    }
}

OutputPipeline::Resolution OutputPipeline::resolveTarget(const Run& run) const {
    const auto fail = [](LogNote note, std::optional<std::string> name) {
        return Resolution{std::nullopt, blockedApp(note, std::move(name))};
    };
    // Keys typed now reach this app's open menu or panel, whatever is in front, and no field of
    // it: not even a run that may type into this app goes on.
    if (environment_.ownWindowHoldsKeyboard()) {
        return fail(LogNote::ownApp(), std::string(ownAppName));
    }
    const std::optional<AppIdentity> front = environment_.frontmostApplication();
    if (!front && environment_.frontmostMayBeUnknown()) {
        // Only a list that names apps can refuse one: an allow list refuses every app it
        // cannot see, a block list none.
        if (run.configuration.targetPolicy.kind == TargetPolicy::Kind::allowList) {
            systemLog().notice("scan refused: the desktop does not say which app is in front, and only "
                               "the allowed apps may be typed into");
            return fail(LogNote::notAllowed(), std::string(unknownAppName));
        }
        return Resolution{AppIdentity{}, {}, true};
    }
    if (!front) {
        return fail(LogNote::focusElsewhere(), std::nullopt);
    }
    if (const std::optional<std::int32_t> focused = environment_.focusedApplicationPID();
        focused && *focused != front->pid) {
        std::string name = front->name;
        if (*focused == run.ownPid) {
            name = ownAppName;
        } else if (std::optional<AppIdentity> owner = environment_.application(*focused)) {
            name = owner->name;
        }
        return fail(LogNote::focusElsewhere(), std::move(name));
    }
    if (const std::optional<LogNote> refused = ruleRefusal(run, *front)) {
        return fail(*refused, displayName(run, *front));
    }
    return Resolution{front};
}

std::optional<LogNote> OutputPipeline::ruleRefusal(const Run& run, const AppIdentity& app) const {
    if (app.pid == run.ownPid) {
        return selfTargetAllowed(run) ? std::nullopt : std::optional(LogNote::ownApp());
    }
    const TargetPolicy& policy = run.configuration.targetPolicy;
    const bool listed = app.isListedIn(policy.apps);
    if (policy.kind == TargetPolicy::Kind::allowList && !listed) {
        return LogNote::notAllowed();
    }
    if (policy.kind == TargetPolicy::Kind::blockList && listed) {
        return LogNote::blockedList();
    }
    return std::nullopt;
}

bool OutputPipeline::selfTargetAllowed(const Run& run) const {
    return run.overrides.allowsSelfTarget || environment_.selfTargetAllowed();
}

std::string OutputPipeline::displayName(const Run& run, const AppIdentity& app) const {
    return app.pid == run.ownPid ? std::string(ownAppName) : app.name;
}

void OutputPipeline::markBatchTargetLost(bool onResolutionFailure) {
    runState_.withLock([&](RunState& state) {
        if (!state.stop && (!onResolutionFailure || state.batchTarget)) {
            state.stop = RunStop::batchTargetLost();
        }
    });
}

bool OutputPipeline::isRecent(const RunState& state, OutputClock::Instant now) const {
    return state.lastFinished && now - *state.lastFinished <= burstWindow;
}

} // namespace vantorel
