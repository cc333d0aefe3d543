/*
 * Checks how a ReceiverController starts, stops and retries its server, runs a pairing and answers
 * the handlers that the server calls. Tests drive it by hand: a start stays pending in the
 * ScriptedServer until finishStart() completes it, and simulated time moves through advance().
 * Work posted to the GUI thread takes effect when that thread's queue is processed, so the helpers
 * settle before a test looks at the state. Coroutine handlers run on an asio context, usually on a
 * second thread while the main thread keeps processing events. Fakes that a test swaps are put in
 * place before its controller is made.
 */
#include "../controller/ControllerFixture.h"
#include "../controller/ScriptedServer.h"
#include "support/LogCapture.h"
#include "support/SimulatedFileSystem.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include <QCoreApplication>

#include <deque>
#include <future>
#include <thread>

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;
using Phase = PairingSession::Phase;

// Keeps devices in memory; a save fails while `failSaves` is set.
class FlakyDeviceStorage final : public DeviceStorage {
  public:
    std::vector<TrustedDevice> load() override { return devices; }
    void save(const std::vector<TrustedDevice>& list) override {
        // The throw comes before the assignment, so a failed save leaves the earlier list in
        // `devices` untouched, as a real store that refused the write would.
        if (failSaves) {
            throw std::runtime_error("the keychain is locked");
        }
        devices = list;
    }
    std::vector<TrustedDevice> devices;
    bool failSaves = false;
};

// Adds the scripted server to the fixture's controller. Tests reach the controller through
// subject() at first, so that the server is attached before anything can ask for a start.
class LifecycleTest : public ControllerFixture {
  public:
    ReceiverController& subject() {
        // The flag is set on the first call, so the server is attached once per controller; later
        // calls return the same controller without calling setServer() again.
        if (!made_) {
            made_ = true;
            ReceiverController& made = controller();
            made.setServer(server);
            return made;
        }
        return controller();
    }

    // Delivers what the server's threads posted to the GUI thread.
    static void settle() { QCoreApplication::processEvents(); }

    // Completes a pending start: a port means success, nullopt means failure. The result reaches
    // the controller through the GUI thread's queue, so without settle() the checks that follow
    // would still see the starting state.
    void finishStart(std::optional<std::uint16_t> port) {
        server->finishStart(port);
        settle();
    }

    // Moves both sources of time by the same step, the clock that expiries are compared with and
    // the scheduler that fires timers. A test that moves `clock` alone makes the two drift apart,
    // which is how sleep is imitated. Settling last delivers what the fired timers posted.
    void advance(std::chrono::milliseconds step) {
        clock->advance(step);
        scheduler->advance(step);
        settle();
    }

    // Turns the GUI thread's event loop until the answer is there (at most ten seconds).
    template <class T> static void settleUntilReady(const std::future<T>& answer) {
        // The limit is measured in real time, since another thread is doing the work and the
        // simulated clock stands still meanwhile. On a timeout the function just returns, so it
        // does not by itself prove that the answer is ready.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (answer.wait_for(5ms) != std::future_status::ready &&
               std::chrono::steady_clock::now() < deadline) {
            settle();
        }
    }

    // A controller of its own for one case of a table: a new server, the fixture's other fakes.
    ReceiverController& remake() {
        // The new server has to exist before subject() runs, because that call hands over whatever
        // `server` holds. Clearing `made_` is what makes subject() attach it; otherwise the new
        // controller would get no server from here.
        server = std::make_shared<ScriptedServer>(*clock);
        destroyController();
        made_ = false;
        return subject();
    }

    // The same, showing a code whose link it has copied to `clipboard`.
    ReceiverController& remakeShowingLinkOn(std::shared_ptr<LinkClipboardAccess> clipboard) {
        // Replaced before remake(), so that the controller created there works with this clipboard
        // and not the previous case's.
        linkClipboard = std::move(clipboard);
        ReceiverController& controller = remake();
        controller.startPairing();
        finishStart(4000);
        // The link is dereferenced without a check, so the start must have finished and the code
        // must be showing by now.
        controller.pairingClipboard().copy(*controller.pairing()->link());
        return controller;
    }

    // A stored phone is a reason to keep the receiver running, so after this ensureReceiver()
    // starts it even with no pairing open. Tests take that reason away again by saving an empty
    // list and reloading.
    void pairOnePhone() {
        storage->save({makeDevice("Phone", 7)});
        loadDevices();
    }

    // Base class members are constructed first, so the fixture's `clock` can already be used in
    // this initializer.
    std::shared_ptr<ScriptedServer> server = std::make_shared<ScriptedServer>(*clock);
    bool made_ = false;
};

// ---- lifecycle

TEST_F(LifecycleTest, AStartOvertakenByAStopIsIgnoredEvenWhenItSucceedsLater) {
    ReceiverController& controller = subject();
    controller.startPairing();
    EXPECT_EQ(controller.receiverStatus(), ReceiverStatus::starting());
    // No phone is paired, so the pairing was the one reason to run. Cancelling it lets the stop go
    // ahead after the delay although the start has not answered yet.
    controller.cancelPairing();
    advance(ReceiverController::stopDelay);
    EXPECT_EQ(controller.receiverStatus(), ReceiverStatus::stopped());
    EXPECT_EQ(server->stops, 1);

    // The old start now reports success on port 4000. Its result belongs to a run that has been
    // stopped, so it must not turn the status back to listening, nor leave a start marked as
    // pending.
    finishStart(4000);
    EXPECT_EQ(controller.receiverStatus(), ReceiverStatus::stopped());
    EXPECT_FALSE(controller.isStartPending());
}

TEST_F(LifecycleTest, ANewNeedWithinTwoSecondsCancelsTheStopWithoutARestart) {
    pairOnePhone();
    ReceiverController& controller = subject();
    controller.ensureReceiver();
    finishStart(4000);
    ASSERT_EQ(controller.receiverStatus(), ReceiverStatus::listening(4000));

    storage->save({});
    loadDevices();
    // With no phone left, this call schedules a stop two seconds ahead. The new pairing comes
    // after 1.5 seconds, in time to call it off; the 10 seconds that follow would expose a stop
    // that was still scheduled.
    controller.ensureReceiver();
    advance(1500ms);
    controller.startPairing();
    advance(10s);
    EXPECT_EQ(controller.receiverStatus(), ReceiverStatus::listening(4000));
    EXPECT_EQ(server->stops, 0);
    EXPECT_EQ(server->starts, 1);
    // The code shows without another finishStart(), because the server was still listening and the
    // offer could be made right away.
    EXPECT_EQ(controller.pairing()->phase(), Phase::showingCode);
}

TEST_F(LifecycleTest, AFailedStartIsRetriedEveryFiveSecondsOnlyWhileNeeded) {
    pairOnePhone();
    ReceiverController& controller = subject();
    controller.ensureReceiver();
    finishStart(std::nullopt);
    EXPECT_EQ(controller.receiverStatus(), ReceiverStatus::failed());
    EXPECT_EQ(controller.runtime().snapshot().receiverIssue, AckReason::receiverError);
    EXPECT_EQ(server->broadcasts, 1);

    // The two steps add up to 5000 ms: at 4900 ms the start count is still 1, and the last 100 ms
    // bring the retry.
    advance(4900ms);
    EXPECT_EQ(server->starts, 1);
    advance(100ms);
    EXPECT_EQ(server->starts, 2);
    finishStart(std::nullopt);
    advance(5s);
    EXPECT_EQ(server->starts, 3) << "no limit on retries";

    // This failure schedules one more retry, and only then does the need go away. When the five
    // seconds are over the timer finds nothing to serve, so the count stays at 3 and the status
    // goes to stopped instead of failed.
    finishStart(std::nullopt);
    storage->save({});
    loadDevices();
    controller.ensureReceiver();
    advance(5s);
    EXPECT_EQ(server->starts, 3) << "a retry that is no longer needed does nothing";
    EXPECT_EQ(controller.receiverStatus(), ReceiverStatus::stopped());
}

TEST_F(LifecycleTest, RestartReEnteredWhileAStartIsPendingRunsOneStartAtATime) {
    pairOnePhone();
    ReceiverController& controller = subject();
    controller.ensureReceiver();
    int finished = 0;
    // Both calls arrive while the first start is unanswered, so they have to queue behind it; the
    // single pending start checked below shows that neither began one of its own.
    controller.restartReceiver([&] { ++finished; });
    controller.restartReceiver([&] { ++finished; });
    EXPECT_EQ(server->pendingStarts.size(), 1u);

    finishStart(4000);
    // Both restarts wait for the first start, then each stops and starts: the first one's
    // start is overtaken by the second's stop.
    EXPECT_EQ(server->pendingStarts.size(), 2u);
    // The overtaken restart still calls its callback, so a caller waiting for it is not left
    // hanging.
    EXPECT_EQ(finished, 1);
    // Port 4001 answers the start that was overtaken, so the status stays at starting. Only 4002,
    // the answer to the latest start, may set the port and finish the second restart.
    finishStart(4001);
    EXPECT_EQ(controller.receiverStatus(), ReceiverStatus::starting());
    finishStart(4002);
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(controller.receiverStatus(), ReceiverStatus::listening(4002));
}

// ---- events

TEST_F(LifecycleTest, StoppedEventsFailOnlyWithAMessageWhileNeeded) {
    pairOnePhone();
    ReceiverController& controller = subject();
    controller.ensureReceiver();
    finishStart(4000);

    // A message marks the stop as a failure. With a phone paired the receiver is still needed, so
    // a retry follows after the delay.
    controller.handleEvent(ReceiverEvent::Stopped{"listener failed"});
    EXPECT_EQ(controller.receiverStatus(), ReceiverStatus::failed());
    advance(ReceiverController::retryDelay);
    EXPECT_EQ(controller.receiverStatus(), ReceiverStatus::starting());

    // A stop without a message counts as an orderly end. Here it comes during the retry's start
    // and must not hide it; the same event after the start has finished does set the status to
    // stopped.
    controller.handleEvent(ReceiverEvent::Stopped{std::nullopt});
    EXPECT_EQ(controller.receiverStatus(), ReceiverStatus::starting()) << "a pending start keeps its status";
    finishStart(4001);
    controller.handleEvent(ReceiverEvent::Stopped{std::nullopt});
    EXPECT_EQ(controller.receiverStatus(), ReceiverStatus::stopped());
}

TEST_F(LifecycleTest, ListeningOnTheSamePortClearsTheIssueWithoutNotifying) {
    pairOnePhone();
    ReceiverController& controller = subject();
    controller.ensureReceiver();
    finishStart(std::nullopt);
    // The failed start left an issue in the runtime state. Setting the status directly makes the
    // coming event carry a status that is already in place, which separates clearing the issue
    // from announcing a change.
    controller.setReceiverStatus(ReceiverStatus::listening(4000));
    // Counting begins after the status was set by hand, so that change is not included.
    SignalCount statusChanges(&controller, &ReceiverController::receiverStatusChanged);

    controller.handleEvent(ReceiverEvent::Listening{4000});
    EXPECT_EQ(statusChanges.count(), 0);
    EXPECT_FALSE(controller.runtime().snapshot().receiverIssue);
}

TEST_F(LifecycleTest, PairedMovesTheSessionAndTheWelcomeStep) {
    ReceiverController& controller = subject();
    controller.setShowsWelcome(true);
    controller.setWelcomeStep(WelcomeStep::pair);
    // No pairing has been started yet, so the event has no session to move and must still advance
    // the welcome step.
    controller.handleEvent(ReceiverEvent::Paired{makeDevice("Phone", 7)});
    EXPECT_EQ(controller.welcomeStep(), WelcomeStep::tryIt) << "even with no pairing sheet open";

    controller.startPairing();
    finishStart(4000);
    controller.handleEvent(ReceiverEvent::Paired{makeDevice("Anna's phone", 8)});
    EXPECT_EQ(controller.pairing()->phase(), Phase::paired);
    EXPECT_EQ(controller.pairing()->pairedName(), "Anna's phone");
}

TEST_F(LifecycleTest, ConnectionsTrackHostsAndAFinalDisconnectOfARemovedPhoneDeliversItsRemoval) {
    TrustedDevice removed = makeDevice("Gone", 9);
    // The phone counts as removed but has not been told so yet. That pending message is enough
    // reason for ensureReceiver() to start the server.
    removed.removedAt = clock->wall;
    storage->save({removed});
    ReceiverController& controller = subject();
    loadDevices();
    controller.ensureReceiver();
    finishStart(4000);

    controller.handleEvent(ReceiverEvent::DeviceConnected{removed, "192.168.1.30"});
    EXPECT_EQ(controller.connectedHosts().at(removed.id()), "192.168.1.30");
    // The phone's last connection has closed, so its removal is recorded as delivered. Nothing is
    // left to serve after that, and the receiver stops once the delay has passed.
    controller.handleEvent(ReceiverEvent::DeviceDisconnected{removed});
    EXPECT_TRUE(controller.connectedHosts().empty());
    EXPECT_EQ(controller.persisted().removalsDelivered, (std::vector<std::string>{removed.id()}));
    advance(ReceiverController::stopDelay);
    EXPECT_EQ(controller.receiverStatus(), ReceiverStatus::stopped());
}

// ---- pairing

TEST_F(LifecycleTest, AFailedStartShowsFailedAndAFreshCodeFiveSecondsLater) {
    ReceiverController& controller = subject();
    controller.startPairing();
    ASSERT_EQ(controller.pairing()->phase(), Phase::preparing);
    finishStart(std::nullopt);
    EXPECT_EQ(controller.pairing()->phase(), Phase::failed);
    EXPECT_EQ(controller.receiverStatus(), ReceiverStatus::failed());

    // The session survives the failure: when the retry's start succeeds it goes from failed to
    // showing a code, with no second startPairing().
    advance(ReceiverController::retryDelay);
    finishStart(4000);
    EXPECT_EQ(controller.pairing()->phase(), Phase::showingCode);
    // The failed start made no offer, so the count is 1 and not 2.
    EXPECT_EQ(server->offers, 1);
    // The session reports 50000 while the receiver listens on 4000, so the two ports must not be
    // taken for the same value.
    EXPECT_EQ(controller.pairing()->port(), 50'000);
}

TEST_F(LifecycleTest, AReceiverFailureWhileACodeShowsOffersAFreshCodeAfterTheRestart) {
    ReceiverController& controller = subject();
    controller.startPairing();
    finishStart(4000);
    // Copied now, because the session replaces its link when the fresh code arrives and the two
    // are compared at the end.
    const std::optional<std::string> firstLink = controller.pairing()->link();
    ASSERT_EQ(controller.pairing()->phase(), Phase::showingCode);

    controller.handleEvent(ReceiverEvent::Stopped{"interface went away"});
    EXPECT_EQ(controller.pairing()->phase(), Phase::failed);
    advance(ReceiverController::retryDelay);
    finishStart(4001);
    EXPECT_EQ(controller.pairing()->phase(), Phase::showingCode);
    EXPECT_NE(controller.pairing()->link(), firstLink);
}

TEST_F(LifecycleTest, AnOfferAlreadyPastItsExpiryExpiresAtOnceAndWithdrawsTheSecret) {
    // A code lasts 300 seconds, so a shift of -400 puts its expiry 100 seconds before the moment
    // it is offered.
    server->expiryShift = -400;
    ReceiverController& controller = subject();
    controller.startPairing();
    finishStart(4000);
    // A step of zero moves no time but lets the scheduler run a timer that is already due, so the
    // expiry happens without waiting.
    advance(0ms);
    EXPECT_EQ(controller.pairing()->phase(), Phase::expired);
    EXPECT_EQ(server->cancels, 1);
    advance(ReceiverController::stopDelay);
    EXPECT_EQ(controller.receiverStatus(), ReceiverStatus::stopped());
}

TEST_F(LifecycleTest, AfterAWakeTheCodeExpiresByTheWallClockAndItsLinkLeavesTheClipboard) {
    // The time left is the code's 300 seconds less the time asleep, and not below zero: 600
    // seconds asleep leave 0, and 200 leave 100.
    const struct {
        const char* name;
        std::chrono::seconds asleep;
        std::chrono::seconds leftAfterWaking;
    } cases[] = {{"asleep past the expiry", 600s, 0s}, {"asleep for part of it", 200s, 100s}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto clipboard = std::make_shared<CountingLinkClipboard>();
        ReceiverController& controller = remakeShowingLinkOn(clipboard);

        // The scheduler's clock stands still while the computer sleeps.
        clock->advance(c.asleep);
        // Waking has to work out the remaining time from the wall clock. The timer set before the
        // sleep would otherwise let the code live for another 300 seconds.
        controller.handleSystemWake();
        if (c.leftAfterWaking > 0s) {
            EXPECT_EQ(controller.pairing()->phase(), Phase::showingCode);
            // Stops one second short: with 100 seconds left the code still shows after 99 and
            // expires with the next one.
            advance(c.leftAfterWaking - 1s);
            EXPECT_EQ(controller.pairing()->phase(), Phase::showingCode);
            advance(1s);
        }
        EXPECT_EQ(controller.pairing()->phase(), Phase::expired);
        EXPECT_EQ(server->cancels, 1);
        EXPECT_EQ(clipboard->text, "") << "the link is gone from the clipboard";
        // Carries the scheduler to or past 300 seconds, where the first timer was due. In the
        // second case it has run 100 seconds, and 200 more reach exactly 300. A second cancel here
        // would mean that timer still acted.
        advance(c.asleep);
        EXPECT_EQ(server->cancels, 1) << "the timer set before the sleep does nothing more";
    }
}

TEST_F(LifecycleTest, AUsedCodeNeverExpires) {
    ReceiverController& controller = subject();
    controller.startPairing();
    finishStart(4000);
    controller.handleEvent(ReceiverEvent::PairingCodeUsed{});
    // One second more than a code's lifetime. Once the code is used the session waits for the
    // user's approval, so the expiry must neither end it nor withdraw the offer.
    advance(301s);
    EXPECT_EQ(controller.pairing()->phase(), Phase::waitingForApproval);
    EXPECT_EQ(server->cancels, 0);
}

TEST_F(LifecycleTest, StartingAgainWhileACodeShowsKeepsTheOffer) {
    ReceiverController& controller = subject();
    controller.startPairing();
    finishStart(4000);
    const std::shared_ptr<PairingSession> first = controller.pairing();
    // A second start while a code shows must return to the running session; a new offer would make
    // the code that the user may be scanning useless.
    controller.startPairing();
    EXPECT_EQ(controller.pairing(), first);
    EXPECT_EQ(server->offers, 1);

    advance(100s);
    // The new code is made at 100 seconds, so it runs until 400. The checks fall at 350, past the
    // first code's end at 300, and at 400. `first` still shows the right phase because the session
    // object is kept and only its offer is replaced.
    controller.regeneratePairing();
    EXPECT_EQ(server->offers, 2);
    advance(250s);
    EXPECT_EQ(first->phase(), Phase::showingCode) << "the new code has its own 300 seconds";
    advance(50s);
    EXPECT_EQ(first->phase(), Phase::expired);
}

TEST_F(LifecycleTest, TheLinkIsClearedFromTheClipboardOnlyWhileItIsStillThere) {
    // One way for a code to end, and whether the user copied something else before it did. `end`
    // also gets the test itself, because the expiry case has to move time.
    struct Case {
        const char* name;
        bool userCopiedSomethingElse;
        std::function<void(LifecycleTest&, ReceiverController&)> end;
    };
    const std::vector<Case> cases = {
        {"cancel", false, [](LifecycleTest&, ReceiverController& c) { c.cancelPairing(); }},
        {"cancel after user copy", true, [](LifecycleTest&, ReceiverController& c) { c.cancelPairing(); }},
        {"code used", false,
         [](LifecycleTest&, ReceiverController& c) { c.handleEvent(ReceiverEvent::PairingCodeUsed{}); }},
        {"expiry after user copy", true, [](LifecycleTest& t, ReceiverController&) { t.advance(300s); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clipboard = std::make_shared<CountingLinkClipboard>();
        clipboard->text = "before";
        ReceiverController& controller = remakeShowingLinkOn(clipboard);
        if (c.userCopiedSomethingElse) {
            // Replaces the link after it was copied. From here on the text belongs to the user and
            // must outlast the end of the code.
            clipboard->setText("the user's own text");
        }
        c.end(*this, controller);
        EXPECT_EQ(clipboard->text, c.userCopiedSomethingElse ? "the user's own text" : "");
        // The controller forgets its copy in both situations, even when it leaves the text alone,
        // so a later cleanup cannot touch what the user copies next.
        EXPECT_FALSE(controller.pairingClipboard().changeCount());
    }
}

// ---- handlers

TEST_F(LifecycleTest, AScanAfterTheControllerIsGoneIsAnsweredButLeftUnhandled) {
    // The handlers are taken while the controller exists and are called after it has been
    // destroyed, as can happen when a server thread is still busy during shutdown. The record of
    // unhandled scans is shared for the same reason.
    ReceiverHandlers handlers = subject().serverHandlers();
    std::shared_ptr<UnhandledScans> unhandled = controller().sharedUnhandledScans();
    destroyController();

    ScanItem scan;
    scan.id = Uuid::random();
    scan.code = "4006381333931";
    const TrustedDevice device = makeDevice("Phone", 7);
    asio::io_context io;
    std::future<ScanDecision> answer =
        asio::co_spawn(io, handlers.handleScan(scan, device, {}), asio::use_future);
    // No second thread is needed: with the controller gone, the answer does not depend on the GUI
    // thread.
    io.run();
    const ScanDecision decision = answer.get();
    EXPECT_EQ(decision.result, AckResult::logged);
    EXPECT_EQ(decision.reason, AckReason::receiverError);
    // remove() returns true because the scan had been entered under this phone and id.
    EXPECT_TRUE(unhandled->remove(device.id(), scan.id)) << "a resend after a restart is handled afresh";

    std::future<bool> approval =
        asio::co_spawn(io, handlers.approvePairing(PairingRequest{}, {}), asio::use_future);
    // A context whose run() has ended for lack of work stays stopped. Without restart() the next
    // run() would return at once and approval.get() would wait forever.
    io.restart();
    io.run();
    EXPECT_FALSE(approval.get());
}

TEST_F(LifecycleTest, AScanRunsThroughThePipelineOffTheGuiThreadAndIsRecordedOnIt) {
    ReceiverHandlers handlers = subject().serverHandlers();
    ScanItem scan;
    scan.id = Uuid::random();
    scan.code = "4006381333931";
    scan.symbology = "ean13";
    scan.quantity = 1;
    const TrustedDevice device = makeDevice("Phone", 7);

    // The server's network thread; the GUI thread keeps its event loop turning meanwhile,
    // as the pipeline may need it.
    asio::io_context io;
    std::future<ScanDecision> answer =
        asio::co_spawn(io, handlers.handleScan(scan, device, {}), asio::use_future);
    std::thread network([&] { io.run(); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (answer.wait_for(5ms) != std::future_status::ready && std::chrono::steady_clock::now() < deadline) {
        settle();
    }
    network.join();
    // Checked before get(), which would block if the promise were still open after the loop had
    // timed out.
    ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
    const ScanDecision decision = answer.get();
    // The log entry is written on the GUI thread and may still be in its queue when the answer is
    // ready, so the queue is processed once more before the log is read.
    settle();
    // No app is in front here, so the scan is not typed; it is still answered and logged.
    ASSERT_EQ(controller().recentLog().size(), 1u);
    EXPECT_EQ(controller().recentLog()[0].result, decision.result);
    EXPECT_EQ(controller().recentLog()[0].scanId, scan.id);
}

// A full data folder fails every scan's journal line: one error for the run, one line when
// entries are journaled again, not one a scan.
TEST_F(LifecycleTest, ScanEntriesThatCannotBeJournaledAreLoggedOnceARun) {
    auto disk = std::make_shared<SimulatedFileSystem>();
    disk->makeDirectories(folder.string());
    // Has to be set before subject() creates the controller, so that the journal is written to the
    // simulated disk from the start.
    customize = [disk](ControllerServices& services) { services.fileSystem = disk; };
    ReceiverHandlers handlers = subject().serverHandlers();
    const TrustedDevice device = makeDevice("Phone", 7);
    // Sends one scan from start to finish. Each has a new id, so it is not taken for a resend of
    // the one before, and the thread is joined before its context goes out of scope.
    const auto scan = [&] {
        ScanItem item;
        item.id = Uuid::random();
        item.code = "4006381333931";
        asio::io_context io;
        std::future<ScanDecision> answer =
            asio::co_spawn(io, handlers.handleScan(item, device, {}), asio::use_future);
        std::thread network([&] { io.run(); });
        settleUntilReady(answer);
        network.join();
        answer.get();
    };

    // Starts capturing before the first failing scan, so the run's single error line is among the
    // messages.
    LogCapture logs;
    // Writes to the journal now fail with ENOSPC, the error for a full disk, until the faults are
    // cleared.
    disk->inject({SimulatedFileSystem::Call::write, "state.journal", ENOSPC, 0, true});
    for (int i = 0; i < 3; ++i) {
        scan();
    }
    disk->clearFaults();
    scan();
    scan();
    const std::vector<std::string> lines = logs.messages("persistence");
    // Five scans give two lines: three failures share the first, and two successes share the
    // second. The size is asserted because both lines are indexed below.
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("could not journal a scan log entry: ")) << lines[0];
    EXPECT_EQ(lines[1], "journaling scan log entries again");
}

TEST_F(LifecycleTest, AScanWhoseRunWasCancelledIsAnsweredButNeitherLoggedNorKept) {
    ReceiverHandlers handlers = subject().serverHandlers();
    ScanItem scan;
    scan.id = Uuid::random();
    scan.code = "4006381333931";
    const TrustedDevice device = makeDevice("Phone", 7);
    std::stop_source server;
    // The stop is requested before the scan is handed over, so the run is cancelled from the
    // outset and the outcome does not depend on thread timing. This local `server` hides the
    // fixture's member of that name.
    server.request_stop();

    asio::io_context io;
    std::future<ScanDecision> answer =
        asio::co_spawn(io, handlers.handleScan(scan, device, server.get_token()), asio::use_future);
    std::thread network([&] { io.run(); });
    settleUntilReady(answer);
    network.join();
    const ScanDecision decision = answer.get();
    settle();
    EXPECT_EQ(decision.result, AckResult::logged);
    EXPECT_EQ(decision.reason, AckReason::cancelled);
    EXPECT_TRUE(controller().recentLog().empty());
    EXPECT_TRUE(events.empty()) << "no sound, HUD or save for a scan that may come again";
    // The scan is noted as unhandled, so when the phone sends it again it is treated as new and
    // not as a duplicate.
    EXPECT_TRUE(controller().unhandledScans().remove(device.id(), scan.id));
}

TEST_F(LifecycleTest, AnApprovalWhileTheCodeShowsWaitsForTheUsersAnswer) {
    ReceiverController& controller = subject();
    controller.startPairing();
    finishStart(4000);
    ReceiverHandlers handlers = controller.serverHandlers();
    PairingRequest request;
    request.deviceName = "Phone";
    request.devicePublicKey = Bytes(32, 9);
    request.verificationCode = "482913";

    asio::io_context io;
    std::future<bool> answer = asio::co_spawn(io, handlers.approvePairing(request, {}), asio::use_future);
    std::thread network([&] { io.run(); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The request crosses from the network thread to the GUI thread before it becomes the current
    // approval, so the loop processes events until it appears. The coroutine stays suspended
    // meanwhile.
    while (!controller.approvals().current() && std::chrono::steady_clock::now() < deadline) {
        settle();
    }
    ASSERT_TRUE(controller.approvals().current());
    EXPECT_EQ(controller.pairing()->phase(), Phase::waitingForApproval);
    EXPECT_EQ(controller.approvals().current()->request(), request);
    // Allowing takes effect only if the typed code equals the request's verification code, so the
    // same digits are entered here.
    controller.approvals().current()->setTypedCode("482913");
    controller.approvals().current()->allowIfCodeMatches();
    settleUntilReady(answer);
    network.join();
    EXPECT_TRUE(answer.get());
}

TEST_F(LifecycleTest, APairedPhoneThatCannotBeSavedEndsTheOfferAsSaveFailed) {
    auto flaky = std::make_shared<FlakyDeviceStorage>();
    deviceStorage = flaky;
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "the save fails" : "the save works");
        // Set anew for each round, since both rounds share one storage object; clearing its
        // devices keeps the phone saved in the first round from being loaded in the second.
        flaky->failSaves = fails;
        flaky->devices.clear();
        ReceiverController& controller = remake();
        controller.deviceStore().load();
        controller.startPairing();
        finishStart(4000);
        controller.handleEvent(ReceiverEvent::PairingCodeUsed{});

        ReceiverHandlers handlers = controller.serverHandlers();
        const TrustedDevice phone = makeDevice("Phone", 7);
        if (fails) {
            // The storage's exception has to travel through didPair() to its caller; that is how
            // the server learns that the phone was not kept.
            EXPECT_ANY_THROW(handlers.didPair(phone)) << "the server must not welcome a phone it cannot keep";
        } else {
            EXPECT_NO_THROW(handlers.didPair(phone));
        }
        settle();
        // Saving alone does not complete the pairing. The session moves on to paired with the
        // Paired event, which is not sent here, so the successful round is still waiting for
        // approval.
        EXPECT_EQ(controller.pairing()->phase(), fails ? Phase::saveFailed : Phase::waitingForApproval);
        EXPECT_EQ(flaky->devices.size(), fails ? 0u : 1u);
        // A failed pairing leaves nothing to serve: the receiver stops a moment later.
        advance(ReceiverController::stopDelay);
        // In the successful round the saved phone keeps the receiver needed, so it goes on
        // listening after the same delay.
        EXPECT_EQ(controller.receiverStatus().isListening(), !fails);
    }
}

TEST_F(LifecycleTest, CurrentStateTellsThePhoneAboutTrustPauseAndItsOwnDevice) {
    ReceiverHandlers handlers = subject().serverHandlers();
    TrustedDevice device = makeDevice("Phone", 7);
    // Switched off on this copy alone, without storing it, so the answer about the device must
    // come from the argument.
    device.enabled = false;
    controller().updateRuntime([](RuntimeState::Values& values) {
        // Two problems are set at once to show their order: missing accessibility is reported
        // ahead of the receiver error, which surfaces below once the trust is granted.
        values.paused = true;
        values.accessibilityTrusted = false;
        values.receiverIssue = AckReason::receiverError;
    });
    ComputerState state = handlers.currentState(device);
    EXPECT_FALSE(state.typingEnabled);
    EXPECT_FALSE(state.deviceEnabled);
    EXPECT_EQ(state.issue, AckReason::noAccessibility);
    EXPECT_TRUE(state.templateHasQuantity.has_value());

    controller().updateRuntime([](RuntimeState::Values& values) { values.accessibilityTrusted = true; });
    EXPECT_EQ(handlers.currentState(device).issue, AckReason::receiverError);
}

} // namespace
} // namespace vantorel::testing
