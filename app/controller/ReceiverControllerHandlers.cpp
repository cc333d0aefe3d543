/*
 * Connects the receiver server to the controller. serverHandlers builds callbacks that check the
 * shared lifetime, do slow work on the scan queue and pass state changes back through
 * onController, while handleEvent applies server events to status, hosts and pairing. Scans and
 * late refusals share a counter of runs in flight, raised under the lifetime lock and lowered
 * after the last use of the controller. A log entry is kept on disk first and recorded in the
 * controller afterwards.
 */
#include "app/controller/ReceiverController.h"

#include "core/base/Log.h"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <type_traits>

namespace vantorel {
namespace {

// Any category other than "network" gets the receiver logger. The loggers are built once, on first
// use, so returning a reference is fine.
const Logger& logFor(const char* category) {
    static const Logger receiver("dev.uzuvazi.vidurido.mac", "receiver");
    static const Logger network("dev.uzuvazi.vidurido.mac", "network");
    return std::string_view(category) == "network" ? network : receiver;
}

// Suspends the calling coroutine until `start` hands its one result to the given callback,
// from any thread; the coroutine resumes on its own executor.
template <typename Result, typename Start> asio::awaitable<Result> awaitCallback(Start start) {
    // GCC 12 destroys closure temporaries of a co_await expression twice. Callers hand `start` in
    // as one, so it may hold references only; the initiation holds the executor, so it is named:
    // a second release would free the connection's strand while its work still runs.
    static_assert(std::is_trivially_destructible_v<Start>);
    asio::any_io_executor executor = co_await asio::this_coro::executor;
    auto initiation = [executor](auto handler, Start start) {
        using Handler = decltype(handler);
        // Shared because the callback may be stored in a std::function, which needs a copyable
        // target, while the coroutine handler can only be moved.
        struct Pending {
            Handler handler;
            // Counts as outstanding work, so the executor's context does not run dry and return
            // while the answer is still pending.
            asio::executor_work_guard<asio::any_io_executor> work;
        };
        auto pending = std::make_shared<Pending>(Pending{std::move(handler), asio::make_work_guard(executor)});
        start([pending](Result result) {
            // The handler's own executor wins; the one captured from the coroutine is the
            // fallback.
            auto target = asio::get_associated_executor(pending->handler, pending->work.get_executor());
            // Posted rather than called directly, because the callback may run on the scan queue
            // or another thread, and the coroutine must not continue there.
            asio::post(target, [pending, result = std::move(result)]() mutable {
                std::move(pending->handler)(std::move(result));
                pending->work.reset();
            });
        });
    };
    // The signature carries a bare Result and no error code, so co_await yields the value itself
    // and a failure has to be expressed inside Result.
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result)>(
        std::move(initiation), asio::use_awaitable, std::move(start));
}

// Answers exactly once: a call dropped with the controller, or never answered, denies.
class AnswerOnce {
  public:
    explicit AnswerOnce(std::function<void(bool)> answer) : answer_(std::move(answer)) {}
    ~AnswerOnce() { answer(false); }
    AnswerOnce(const AnswerOnce&) = delete;
    AnswerOnce& operator=(const AnswerOnce&) = delete;
    void answer(bool allow) {
        // The function is taken out before it is called, so later calls find it empty. After
        // answer(true), the destructor's answer(false) does nothing.
        if (std::function<void(bool)> pending = std::exchange(answer_, {})) {
            pending(allow);
        }
    }

  private:
    std::function<void(bool)> answer_;
};

ScanDecision receiverErrorDecision() {
    return ScanDecision{AckResult::logged, AckReason::receiverError, std::nullopt};
}

} // namespace

// The handlers hold shared copies of the lifetime, the counter and the unhandled set, plus plain
// pointers to the two stores. Code that needs the controller either checks it under the lifetime
// lock or goes through onController.
ReceiverHandlers ReceiverController::serverHandlers() {
    ReceiverHandlers handlers;
    DeviceStore* store = deviceStore_.get();
    RuntimeState* runtime = runtime_.get();
    // The stores die with the controller, which stops the server first; the weak lifetime
    // guards everything else.
    handlers.trustedDevice = [store](std::span<const std::uint8_t> key) { return store->lookup(key); };

    handlers.approvePairing = [lifetime = lifetime_,
                               store](PairingRequest request,
                                      std::stop_token cancelled) -> asio::awaitable<bool> {
        {
            // The inner scope releases the lock before the coroutine suspends. A mutex held across
            // co_await could block other threads for as long as the user takes to decide, or be
            // unlocked on a different thread.
            std::lock_guard guard(lifetime->lock);
            if (lifetime->controller == nullptr) {
                co_return false;
            }
        }
        // The store is asked only when the request does not already report the name as paired.
        const bool duplicateName =
            request.nameAlreadyPaired || store->hasDevice(request.deviceName, request.devicePublicKey);
        // Capturing by reference works because the coroutine's locals outlive the start call, and
        // it keeps the closure trivially destructible as awaitCallback demands. What must last
        // longer is copied into the inner closure.
        co_return co_await awaitCallback<bool>([&](std::function<void(bool)> answer) {
            // Shared by the queued call and the decision callback. When the last copy goes without
            // an answer, the destructor denies and the coroutine still resumes.
            auto once = std::make_shared<AnswerOnce>(std::move(answer));
            onController(lifetime, [request, duplicateName, cancelled, once](ReceiverController& controller) {
                controller.markAwaitingApproval();
                controller.approvals().decide(request, duplicateName, cancelled,
                                              [once](bool allow) { once->answer(allow); });
            });
        });
    };

    // Saves the new device. If that throws, the open pairing session is moved to saveFailed and
    // the exception goes on to the caller, so the pairing is not taken for a success.
    handlers.didPair = [lifetime = lifetime_, store](const TrustedDevice& device) {
        try {
            store->upsert(device);
        } catch (...) {
            onController(lifetime, [](ReceiverController& controller) {
                const std::shared_ptr<PairingSession>& session = controller.pairing();
                // Sessions in any other phase have moved on and keep their phase.
                if (session && (session->phase() == PairingSession::Phase::waitingForApproval ||
                                session->phase() == PairingSession::Phase::showingCode)) {
                    controller.expiryTask_.cancel();
                    session->setPhase(PairingSession::Phase::saveFailed);
                    controller.ensureReceiver();
                }
            });
            throw;
        }
    };

    // Runs one scan on the scan queue and returns its decision. A finished scan is logged durably
    // before the answer; a retryable one, or one that finds no controller, is put in the unhandled
    // set instead, so the phone can send the same item again.
    handlers.handleScan = [lifetime = lifetime_, unhandled = unhandledScans_, inFlight = scansInFlight_](
                              ScanItem item, TrustedDevice device,
                              std::stop_token cancelled) -> asio::awaitable<ScanDecision> {
        OutputPipeline* pipeline = nullptr;
        SerialQueue* queue = nullptr;
        ReceiverController* controller = nullptr;
        {
            std::lock_guard guard(lifetime->lock);
            if (lifetime->controller == nullptr) {
                // Marked first, so the ledger keeps no answer and a resend after a restart is
                // typed rather than refused as already handled.
                unhandled->insert(device.id(), item.id);
                co_return receiverErrorDecision();
            }
            controller = lifetime->controller;
            pipeline = controller->pipeline_.get();
            queue = controller->scanQueue_.get();
            // Raised under the same lock as the null check, so whoever clears the pointer under
            // that lock already sees this run counted.
            inFlight->fetch_add(1);
        }
        const SendingDevice sender{device.name, device.publicKey, device.enabled};
        // The entry is empty exactly when the outcome is retryable; the code after the wait relies
        // on that.
        struct Handled {
            PipelineOutcome outcome;
            std::optional<LogEntry> entry;
        };
        // The controller waits for the runs in flight before it goes, so it is there until
        // the count drops.
        Handled handled = co_await awaitCallback<Handled>([&](std::function<void(Handled)> done) {
            queue->async(
                [controller, pipeline, item, device, sender, cancelled, inFlight, done = std::move(done)] {
                    Handled result{pipeline->handleScan(item, sender, {}, cancelled), std::nullopt};
                    if (!result.outcome.isRetryable) {
                        // On disk before the phone hears the outcome: a kill from here on loses
                        // neither the log entry nor the CSV row of a scan it was told about.
                        result.entry = controller->entryFor(result.outcome, item, device);
                        controller->keepDurably(*result.entry);
                    }
                    // Must follow the last use of the controller and pipeline. With one scan
                    // running the count goes from 1 to 0 here, and the controller may be destroyed
                    // at once, so done touches neither.
                    inFlight->fetch_sub(1);
                    done(std::move(result));
                });
        });
        // Nothing was logged for this scan. The item is marked before the decision is returned, so
        // a quick resend already finds the mark.
        if (!handled.entry) {
            unhandled->insert(device.id(), item.id);
            co_return handled.outcome.decision;
        }
        // Should the controller go first, the journal brings the entry back at the next start.
        onController(lifetime,
                     [outcome = handled.outcome, entry = *handled.entry](ReceiverController& controller) {
                         controller.recordKept(outcome, entry);
                     });
        co_return handled.outcome.decision;
    };

    // Logs a scan that was refused because the receiver had stopped. It follows the counting and
    // queue order of handleScan but runs no pipeline, and the decision is already made. Without a
    // controller it returns and logs nothing.
    handlers.refusedAfterStop = [lifetime = lifetime_, inFlight = scansInFlight_](
                                    ScanItem item, TrustedDevice device,
                                    ScanDecision decision) -> asio::awaitable<void> {
        PipelineOutcome outcome;
        outcome.decision = decision;
        outcome.note = LogNote::receiverStopped();
        ReceiverController* controller = nullptr;
        SerialQueue* queue = nullptr;
        {
            std::lock_guard guard(lifetime->lock);
            if (lifetime->controller == nullptr) {
                co_return;
            }
            controller = lifetime->controller;
            queue = controller->scanQueue_.get();
            inFlight->fetch_add(1);
        }
        // The journal's sync and the CSV row wait on disks (a CSV folder may be a slow share):
        // on the scan queue, so the network thread serves every other phone meanwhile.
        const LogEntry entry = co_await awaitCallback<LogEntry>([&](std::function<void(LogEntry)> done) {
            queue->async([controller, outcome, item, device, inFlight, done = std::move(done)] {
                LogEntry kept = controller->entryFor(outcome, item, device);
                controller->keepDurably(kept);
                // Lowered only once the entry is built and kept, since both steps use the
                // controller.
                inFlight->fetch_sub(1);
                done(std::move(kept));
            });
        });
        onController(lifetime, [outcome, entry](ReceiverController& controller) {
            controller.recordKept(outcome, entry);
        });
    };

    handlers.currentState = [runtime](const TrustedDevice& device) {
        // One snapshot feeds the whole answer, so its fields belong to the same moment even if
        // settings change meanwhile.
        const RuntimeState::Values values = runtime->snapshot();
        ComputerState state;
        state.typingEnabled = !values.paused;
        state.mode = values.configuration.mode;
        state.deviceEnabled = device.enabled;
        state.templateHasQuantity = values.configuration.outputTemplate.containsQuantity();
        // Missing accessibility hides any receiver issue. With trust false and an issue set, the
        // phone sees noAccessibility; with trust true it sees the issue, or none.
        state.issue =
            values.accessibilityTrusted ? values.receiverIssue : std::optional(AckReason::noAccessibility);
        return state;
    };

    handlers.event = [lifetime = lifetime_](const ReceiverEvent& event) {
        onController(lifetime, [event](ReceiverController& controller) { controller.handleEvent(event); });
    };
    return handlers;
}

// Picks the branch by the event's type at compile time; a type without a branch is ignored.
void ReceiverController::handleEvent(const ReceiverEvent& event) {
    std::visit(
        [this](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, ReceiverEvent::Listening>) {
                setReceiverStatus(ReceiverStatus::listening(value.port));
                // Clears the issue that currentState would otherwise keep reporting to phones.
                refreshPhoneState([](RuntimeState::Values& values) { values.receiverIssue.reset(); });
            } else if constexpr (std::is_same_v<Case, ReceiverEvent::Stopped>) {
                setConnectedHosts({});
                updateKeepAwake();
                // A stop with a reason counts as a failure only while the receiver is still
                // needed. Otherwise the status becomes stopped, unless a start is pending, whose
                // status must not be overwritten.
                if (value.reason && needsReceiver()) {
                    receiverFailed();
                } else if (!startPending_ && receiverStatus_ != ReceiverStatus::stopped()) {
                    setReceiverStatus(ReceiverStatus::stopped());
                }
            } else if constexpr (std::is_same_v<Case, ReceiverEvent::AdvertisingFailed>) {
                if (value.denied) {
                    setLocalNetworkBlocked(true);
                } else {
                    reportBackgroundFailure(BackgroundFailure::advertising);
                }
                logFor("network").notice(std::string("mDNS (Avahi) advertising ") +
                                         (value.denied ? "refused by the system: " : "failed: ") + value.reason);
            } else if constexpr (std::is_same_v<Case, ReceiverEvent::DeviceConnected>) {
                // Edits a copy and hands it over whole, so the setter receives the complete new
                // map. Keyed by device id: a reconnect replaces the host instead of adding an
                // entry.
                std::map<std::string, std::string> hosts = connectedHosts_;
                hosts[value.device.id()] = value.host;
                setConnectedHosts(std::move(hosts));
                markSeen(value.device);
                updateKeepAwake();
            } else if constexpr (std::is_same_v<Case, ReceiverEvent::DeviceDisconnected>) {
                std::map<std::string, std::string> hosts = connectedHosts_;
                hosts.erase(value.device.id());
                setConnectedHosts(std::move(hosts));
                // For a device marked as removed, the disconnect confirms the removal rather than
                // counting as a sighting.
                if (value.device.removedAt) {
                    markRemovalDelivered(value.device);
                } else {
                    markSeen(value.device);
                }
                updateKeepAwake();
            } else if constexpr (std::is_same_v<Case, ReceiverEvent::Paired>) {
                // The session may be gone by now; the welcome step still moves on.
                if (pairing_) {
                    pairing_->setPaired(value.device.name);
                    expiryTask_.cancel();
                }
                if (showsWelcome_ && welcomeStep_ == WelcomeStep::pair) {
                    setWelcomeStep(WelcomeStep::tryIt);
                }
            } else if constexpr (std::is_same_v<Case, ReceiverEvent::PairingDeclined>) {
                // A decline that arrives in another phase, such as saveFailed, does not replace
                // that result.
                if (pairing_ && pairing_->phase() == PairingSession::Phase::waitingForApproval) {
                    pairing_->setPhase(PairingSession::Phase::declined);
                    ensureReceiver();
                }
            } else if constexpr (std::is_same_v<Case, ReceiverEvent::Refused>) {
                logFor("receiver").notice("refused a connection: " + value.reason);
            } else if constexpr (std::is_same_v<Case, ReceiverEvent::PairingCodeUsed>) {
                // The used code needs no expiry timer or clipboard copy any more, whether or not a
                // session is still open.
                expiryTask_.cancel();
                pairingClipboard_.clearIfUnchanged();
                if (pairing_) {
                    pairing_->setPhase(PairingSession::Phase::waitingForApproval);
                }
            }
        },
        event.value);
}

void ReceiverController::markSeen(const TrustedDevice& device) {
    deviceStore_->markSeenInBackground(device.id(), services_.clock->now());
}

void ReceiverController::markAwaitingApproval() {
    // Moves on only from showingCode, so a session that has already left that phase is not pulled
    // back.
    if (pairing_ && pairing_->phase() == PairingSession::Phase::showingCode) {
        pairing_->setPhase(PairingSession::Phase::waitingForApproval);
    }
}

} // namespace vantorel
