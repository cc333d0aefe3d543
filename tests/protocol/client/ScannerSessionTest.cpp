/*
 * Runs a ScannerSession against a scripted computer and checks what the session reports, what it
 * answers and what reaches the other side. In each test a script plays the computer and a body
 * plays the app; withSession joins them, sending the welcome before the script and handing the
 * body a resumed session. The two sides share an io_context and coordinate through plain flags
 * that they poll between short sleeps. What the script recorded is compared after withSession
 * returns. The body has to call start() to get any reports, and it either closes the session
 * itself or lets the other side, silence or cancellation end it.
 */
#include "FakeComputer.h"

#include "protocol/client/ScannerClient.h"
#include "protocol/crypto/NoiseError.h"
#include "protocol/support/Cancellation.h"
#include "protocol/wire/VantorelProtocol.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/detached.hpp>
#include <gtest/gtest.h>

#include <chrono>

namespace vantorel {
namespace {

using namespace clienttest;

// What a started session reported.
struct Events {
    std::vector<ComputerState> states;
    std::vector<double> roundTrips;
    // An empty optional is an end chosen on the phone, by close() or by cancelling a send. An end
    // caused by the computer or by its silence carries the error, so a shutdown bye from the
    // computer gives closed() here, while the phone's own close() gives std::nullopt.
    std::vector<std::optional<ConnectionError>> closes;

    // The handlers keep a pointer to this object, so it must stay in place for as long as the
    // session can report. Tests therefore use the fixture's events, or a local declared outside
    // the body.
    void startOn(ScannerSession& session) {
        session.start([this](const ComputerState& state) { states.push_back(state); },
                      [this](double rtt) { roundTrips.push_back(rtt); },
                      [this](const std::optional<ConnectionError>& error) { closes.push_back(error); });
    }
};

// Messages the computer received, without the phone's pings (they depend on timing).
std::vector<WireMessage> withoutPings(const std::vector<WireMessage>& messages) {
    std::vector<WireMessage> kept;
    for (const WireMessage& message : messages) {
        if (message.as<WireMessage::Ping>() == nullptr) {
            kept.push_back(message);
        }
    }
    return kept;
}

// Polls because the flag is a plain bool that another coroutine sets. The sleep gives the
// io_context a chance to run that coroutine; a loop without it would block the thread forever. The
// flag is taken by reference and reread on each pass, so it must outlive the wait. There is no
// time limit: a flag that is never set hangs the test.
asio::awaitable<void> waitFor(const bool& condition) {
    while (!condition) {
        co_await sleepFor(1ms);
    }
}

// Holds both ends of a connection for one test. A test may change timing before it calls
// withSession, which reads it when resuming, and may call withSession repeatedly to run several
// sessions against the same computer.
class ScannerSessionTest : public ::testing::Test {
  protected:
    using Body = std::function<asio::awaitable<void>(std::shared_ptr<ScannerSession>)>;

    // Declared before the computer, which is built on it, so that it is also destroyed after it.
    asio::io_context io;
    FakeComputer computer{io};
    const Curve25519PrivateKey phoneKey = Curve25519PrivateKey::generate();
    // No heartbeat during a test unless it asks for one.
    ClientTiming timing{.heartbeatInterval = 20,
                        .connectTimeout = 2,
                        .handshakeDeadline = 2,
                        .localNetworkTimeout = 2,
                        .byeFallback = 1};
    // Shared by every session of one test; the tests that loop over cases assign a fresh Events
    // before each round, or the closes of earlier rounds would still be counted.
    Events events;

    // Resumes with the computer, which welcomes the phone and plays the script; runs the body
    // with the session.
    void withSession(FakeComputer::Script script, Body body) {
        // Puts the welcome ahead of the script, so scripts begin with an established session. The
        // script is captured by value, but that copy lives in the closure and not in the
        // coroutine's frame, so welcoming must outlive the coroutine made from it. As a local of
        // withSession it lasts until finish() has returned.
        FakeComputer::Script welcoming = [script](ComputerPeer& peer) -> asio::awaitable<void> {
            co_await peer.send(welcome());
            co_await script(peer);
        };
        computer.start(welcoming);
        const PairedComputer paired = computer.pairedComputer();
        const ClientInfo client{"Phone", "2.0", "iOS"};
        // The lambda is called on the spot and run gets the resulting coroutine. The closure is a
        // temporary that lasts until the whole run call ends, which keeps its reference captures
        // usable while the coroutine executes.
        run(io, [&]() -> asio::awaitable<void> {
            auto session =
                co_await ScannerClient::resume(paired, computer.endpoint(), phoneKey, client, 2, timing);
            co_await body(session);
        }());
        computer.finish();
    }
};

// Only one scan can wait for its ack. A second send is refused locally: the computer sees the
// first scan and later the bye, and the first scan goes on waiting. An ack with another id must
// not settle it either, so the decision has to be the rejected one and not the typed one that came
// earlier.
TEST_F(ScannerSessionTest, OneScanInFlightGetsTheComputersDecision) {
    const ScanItem first = scanItem("4006381333931", 1);
    const ScanItem second = scanItem("5901234123457", 2);
    ComputerState paused = readyState();
    paused.issue = AckReason::paused;
    bool scanArrived = false;
    bool secondRefused = false;
    std::vector<WireMessage> received;
    std::vector<WireMessage> rest;
    FakeComputer::Script script = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        received.push_back(co_await peer.receive());
        scanArrived = true;
        co_await waitFor(secondRefused);
        co_await peer.send(ack(Uuid::random(), AckResult::typed)); // not the pending scan's
        // Sent before the real ack so that, with messages handled in order, the new state is
        // already in place when send returns and the body compares computerState().
        co_await peer.send(stateMessage(paused));
        co_await peer.send(
            ack(first.id, AckResult::rejected, AckReason::tooLong, "longer than 10 characters"));
        co_await peer.receiveUntilEnd(rest);
    };
    Body body = [&](std::shared_ptr<ScannerSession> session) -> asio::awaitable<void> {
        events.startOn(*session);
        std::optional<Outcome<ScanDecision>> decision;
        // Runs beside the body because send does not return until the ack comes. The coroutine
        // works on the body's locals by reference and is spawned detached, so the body must not
        // finish before decision is set; the polling loop below ensures that.
        auto sendFirst = [&]() -> asio::awaitable<void> {
            decision = co_await outcomeOf(session->send(first));
        };
        asio::co_spawn(io, sendFirst(), asio::detached);
        // Once the computer holds the first scan, that scan is certainly in flight, so the refusal
        // of the second does not depend on which coroutine ran first.
        co_await waitFor(scanArrived);
        const auto refused = co_await outcomeOf(session->send(second));
        EXPECT_EQ(connectionErrorOf(refused), ConnectionError::failed("a scan is already in flight"));
        secondRefused = true;
        while (!decision) {
            co_await sleepFor(1ms);
        }
        EXPECT_FALSE(decision->error) << ConnectionError::from(decision->error).what();
        EXPECT_EQ(decision->value, std::optional(ScanDecision{AckResult::rejected, AckReason::tooLong,
                                                              "longer than 10 characters"}));
        EXPECT_EQ(session->computerState(), paused);
        session->close();
    };
    withSession(script, body);

    EXPECT_EQ(received, std::vector{scanMessage(first)});
    EXPECT_EQ(withoutPings(rest), std::vector{bye(ByeReason::shutdown)});
    EXPECT_EQ(events.states, std::vector{paused});
    EXPECT_EQ(events.closes, (std::vector<std::optional<ConnectionError>>{std::nullopt}));
}

// Checks the order of calls: send before start() fails but leaves the session open, a second
// start() does not replace the first handlers, and a second close() adds neither another bye nor
// another report. After closing, send fails with closed() instead of the start() message.
TEST_F(ScannerSessionTest, StartCountsOnceAndSendNeedsARunningSession) {
    std::vector<WireMessage> rest;
    FakeComputer::Script script = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        co_await peer.send(stateMessage(readyState()));
        co_await peer.receiveUntilEnd(rest);
    };
    Events ignored;
    Body body = [&](std::shared_ptr<ScannerSession> session) -> asio::awaitable<void> {
        const auto early = co_await outcomeOf(session->send(scanItem("1")));
        EXPECT_EQ(connectionErrorOf(early), ConnectionError::failed("start() must be called before send()"));
        EXPECT_FALSE(session->isClosed());
        events.startOn(*session);
        ignored.startOn(*session);
        // Waits until the state has been delivered, so that the empty ignored.states proves the
        // second set of handlers was passed over and not merely that nothing had arrived.
        while (events.states.empty()) {
            co_await sleepFor(1ms);
        }
        session->close();
        session->close();
        EXPECT_TRUE(session->isClosed());
        const auto late = co_await outcomeOf(session->send(scanItem("2")));
        EXPECT_EQ(connectionErrorOf(late), ConnectionError::closed());
    };
    withSession(script, body);

    EXPECT_EQ(events.states.size(), 1u);
    EXPECT_EQ(events.closes, (std::vector<std::optional<ConnectionError>>{std::nullopt}));
    EXPECT_TRUE(ignored.states.empty());
    EXPECT_TRUE(ignored.closes.empty());
    EXPECT_EQ(withoutPings(rest), std::vector{bye(ByeReason::shutdown)});
}

// An end that happens before any handler exists is kept and handed over by start(). The check
// follows start() without a co_await between them, so the report has to come from inside that
// call. The bye is sent although the session never started, and rest is compared unfiltered
// because no ping may appear either.
TEST_F(ScannerSessionTest, ASessionClosedBeforeItStartsReportsItsEndAtStart) {
    std::vector<WireMessage> rest;
    FakeComputer::Script script = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        co_await peer.receiveUntilEnd(rest);
    };
    Body body = [&](std::shared_ptr<ScannerSession> session) -> asio::awaitable<void> {
        session->close();
        events.startOn(*session);
        EXPECT_EQ(events.closes, (std::vector<std::optional<ConnectionError>>{std::nullopt}));
        // Nothing else in this lambda suspends, so this statement is what makes it a coroutine.
        co_return;
    };
    withSession(script, body);
    EXPECT_EQ(rest, std::vector{bye(ByeReason::shutdown)});
}

// Every way the computer ends a session while a scan waits for its ack.
TEST_F(ScannerSessionTest, TheComputerEndsTheSession) {
    // One way to end the session: act is what the computer does once it has the scan, expected is
    // the error that both the waiting send and the close handler must get, and pongs lists the
    // answers the phone still gives.
    struct Case {
        const char* name;
        FakeComputer::Script act;
        ConnectionError expected;
        std::vector<std::int64_t> pongs;
    };
    auto sending = [](const char* name, WireMessage message, ConnectionError expected) {
        return Case{name,
                    [message](ComputerPeer& peer) -> asio::awaitable<void> { co_await peer.send(message); },
                    expected,
                    {}};
    };
    const std::vector<Case> cases{
        sending("bye declined", bye(ByeReason::declined), ConnectionError::declined()),
        sending("bye removed", bye(ByeReason::removed), ConnectionError::removed()),
        sending("bye shutdown", bye(ByeReason::shutdown), ConnectionError::closed()),
        sending("bye timeout", bye(ByeReason::timeout), ConnectionError::timeout()),
        sending("bye unsupportedVersion", bye(ByeReason::unsupportedVersion),
                ConnectionError::unsupportedVersion()),
        sending("bye replaced", bye(ByeReason::replaced), ConnectionError::closed()),
        sending("hello", hello(), ConnectionError::protocolViolation()),
        sending("welcome", welcome(), ConnectionError::protocolViolation()),
        sending("scan", scanMessage(scanItem("1")), ConnectionError::protocolViolation()),
        sending("awaitingApproval", awaitingApproval(), ConnectionError::protocolViolation()),
        {"a sixth ping in a burst",
         [](ComputerPeer& peer) -> asio::awaitable<void> {
             // Sent without pauses. Pings 1 to 5 are answered, which gives the expected pongs {1,
             // 2, 3, 4, 5}; the sixth gets no pong and ends the session as a protocol violation.
             for (std::int64_t sentAt = 1; sentAt <= 6; ++sentAt) {
                 co_await peer.send(ping(sentAt));
             }
         },
         ConnectionError::protocolViolation(),
         {1, 2, 3, 4, 5}},
        {"a frame over 65535 bytes",
         [](ComputerPeer& peer) -> asio::awaitable<void> { co_await peer.sendUnreadableFrame(65536); },
         ConnectionError::protocolViolation(),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events = Events{};
        std::vector<WireMessage> rest;
        FakeComputer::Script script = [&](ComputerPeer& peer) -> asio::awaitable<void> {
            // Taking the scan first guarantees that send is already waiting in every case when the
            // computer acts.
            co_await peer.receive(); // the scan
            co_await c.act(peer);
            co_await peer.receiveUntilEnd(rest);
        };
        Body body = [&](std::shared_ptr<ScannerSession> session) -> asio::awaitable<void> {
            events.startOn(*session);
            const auto outcome = co_await outcomeOf(session->send(scanItem("4006381333931")));
            EXPECT_EQ(connectionErrorOf(outcome), c.expected);
            EXPECT_TRUE(session->isClosed());
        };
        withSession(script, body);
        EXPECT_EQ(events.closes, (std::vector<std::optional<ConnectionError>>{c.expected}));
        std::vector<std::int64_t> pongs;
        for (const WireMessage& message : rest) {
            // Holds for protocol violations as well as for byes: the phone just ends the
            // connection.
            EXPECT_EQ(message.as<WireMessage::Bye>(), nullptr) << "no bye goes back";
            if (const auto* p = message.as<WireMessage::Pong>()) {
                pongs.push_back(p->sentAt);
            }
        }
        EXPECT_EQ(pongs, c.pongs);
    }
}

// The state is sent last, so its arrival shows that both padded frames before it were read and
// accepted. The loop also stops on a closed session; otherwise a refused frame would hang the test
// instead of failing it.
TEST_F(ScannerSessionTest, SessionFramesMayBeAsLongAsANoiseMessage) {
    std::vector<WireMessage> rest;
    FakeComputer::Script script = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        co_await peer.sendPaddedFrame(3000);
        co_await peer.sendPaddedFrame(VantorelProtocol::maxNoiseMessageLength);
        co_await peer.send(stateMessage(readyState()));
        co_await peer.receiveUntilEnd(rest);
    };
    Body body = [&](std::shared_ptr<ScannerSession> session) -> asio::awaitable<void> {
        events.startOn(*session);
        while (events.states.empty() && !session->isClosed()) {
            co_await sleepFor(1ms);
        }
        EXPECT_FALSE(session->isClosed());
        session->close();
    };
    withSession(script, body);
    EXPECT_EQ(events.states.size(), 1u);
}

// Calls the first four pings A, B, C and D. The pong for C gives one measurement and settles A and
// B too, so the pongs for A and for C again give none; D gives the second. Of the next five pings,
// the first is no longer remembered once four more have followed, and the last gives the third
// measurement.
TEST_F(ScannerSessionTest, RoundTripsAreMeasuredFromTheMatchingPing) {
    timing.heartbeatInterval = 0.1;
    std::vector<std::int64_t> pings;
    // Returns the timestamp of the next ping and skips other messages. The filler it sends has a
    // type the session does not know; it must count as a sign of life without ending the session
    // or producing a report.
    const auto nextPing = [&](ComputerPeer& peer) -> asio::awaitable<std::int64_t> {
        for (;;) {
            const WireMessage message = co_await peer.receive();
            if (const auto* p = message.as<WireMessage::Ping>()) {
                pings.push_back(p->sentAt);
                // Keeps the idle deadline (0.25 s) away without answering the ping.
                co_await peer.sendSealed(R"({"t":"later"})");
                co_return p->sentAt;
            }
        }
    };
    std::vector<WireMessage> rest;
    bool done = false;
    FakeComputer::Script script = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        std::vector<std::int64_t> first;
        for (int i = 0; i < 4; ++i) {
            first.push_back(co_await nextPing(peer));
        }
        co_await peer.send(pong(first[2])); // answers A, B and C
        co_await peer.send(pong(first[0])); // already answered
        co_await peer.send(pong(first[2]));
        co_await peer.send(pong(first[3]));
        std::vector<std::int64_t> second;
        for (int i = 0; i < 5; ++i) {
            second.push_back(co_await nextPing(peer));
        }
        co_await peer.send(pong(second[0])); // pushed out by four later pings
        co_await peer.send(pong(second[4]));
        // Marks the end of the pongs: when the body sees this state, the earlier pongs have been
        // handled and the round trips are complete.
        co_await peer.send(stateMessage(readyState()));
        done = true;
        co_await peer.receiveUntilEnd(rest);
    };
    // Read from the system clock because it is compared with the pings' sentAt, which counts
    // milliseconds since the epoch. The 90 ms used below is the 100 ms interval less some slack.
    const double started =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    Body body = [&](std::shared_ptr<ScannerSession> session) -> asio::awaitable<void> {
        events.startOn(*session);
        while (events.states.empty() && !session->isClosed()) {
            co_await sleepFor(1ms);
        }
        EXPECT_EQ(session->roundTripTime(),
                  events.roundTrips.empty() ? std::nullopt : std::optional(events.roundTrips.back()));
        session->close();
    };
    withSession(script, body);

    // The body's loop also ends when the session closes early, so this separates a script that ran
    // to its end from one that was cut off.
    ASSERT_TRUE(done);
    EXPECT_EQ(events.roundTrips.size(), 3u);
    ASSERT_FALSE(events.roundTrips.empty());
    EXPECT_GE(events.roundTrips[0], 0.09) << "C went out a heartbeat before D";
    EXPECT_GE(pings.front(), std::llround(started * 1000) + 90) << "the first ping waits one interval";
    EXPECT_TRUE(std::is_sorted(pings.begin(), pings.end()));
}

// With a heartbeat of 0.2 s the limit is 2.5 × 0.2 = 0.5 s. The computer reads everything but
// sends nothing after the welcome, so neither the phone's own pings nor its scan may extend the
// deadline.
TEST_F(ScannerSessionTest, ASilentComputerEndsTheSessionAfterTwoAndAHalfHeartbeats) {
    timing.heartbeatInterval = 0.2;
    std::vector<WireMessage> rest;
    FakeComputer::Script script = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        co_await peer.receiveUntilEnd(rest);
    };
    Body body = [&](std::shared_ptr<ScannerSession> session) -> asio::awaitable<void> {
        const auto start = Clock::now();
        events.startOn(*session);
        const auto outcome = co_await outcomeOf(session->send(scanItem("4006381333931")));
        EXPECT_EQ(connectionErrorOf(outcome), ConnectionError::timeout());
        EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 0.5);
    };
    withSession(script, body);
    EXPECT_EQ(events.closes, (std::vector<std::optional<ConnectionError>>{ConnectionError::timeout()}));
}

// Cancelling the coroutine that waits in send, or closing, ends the whole session with a bye.
TEST_F(ScannerSessionTest, EndingTheSessionWhileAScanWaits) {
    for (const bool cancelling : {true, false}) {
        SCOPED_TRACE(cancelling ? "cancelled" : "closed");
        events = Events{};
        bool scanArrived = false;
        std::vector<WireMessage> rest;
        FakeComputer::Script script = [&](ComputerPeer& peer) -> asio::awaitable<void> {
            co_await peer.receive();
            scanArrived = true;
            co_await peer.receiveUntilEnd(rest);
        };
        Body body = [&](std::shared_ptr<ScannerSession> session) -> asio::awaitable<void> {
            events.startOn(*session);
            asio::cancellation_signal signal;
            // The outer optional tells whether send has completed, the pointer inside whether it
            // failed: a null pointer would mean a decision arrived.
            std::optional<std::exception_ptr> outcome;
            asio::co_spawn(
                io, session->send(scanItem("4006381333931")),
                asio::bind_cancellation_slot(
                    signal.slot(), [&](std::exception_ptr error, ScanDecision) { outcome = error; }));
            co_await waitFor(scanArrived);
            if (cancelling) {
                // Coroutines started with co_spawn react only to terminal cancellation by default,
                // so a weaker type would leave send waiting. The signal is a local, and the loop
                // below keeps it alive until send has completed.
                signal.emit(asio::cancellation_type::terminal);
            } else {
                session->close();
            }
            while (!outcome) {
                co_await sleepFor(1ms);
            }
            if (cancelling) {
                EXPECT_TRUE(isCancellation(*outcome));
            } else {
                EXPECT_EQ(connectionErrorOf(*outcome), ConnectionError::closed());
            }
            EXPECT_TRUE(session->isClosed());
            const auto later = co_await outcomeOf(session->send(scanItem("5901234123457")));
            EXPECT_EQ(connectionErrorOf(later), ConnectionError::closed());
        };
        withSession(script, body);
        EXPECT_EQ(withoutPings(rest), std::vector{bye(ByeReason::shutdown)});
        EXPECT_EQ(events.closes, (std::vector<std::optional<ConnectionError>>{std::nullopt}));
    }
}

// The digits alone fill the plaintext limit, so whatever the encoding adds goes over it. The error
// comes from the encryption step as a NoiseError, not a ConnectionError, and the refused scan must
// not keep the in-flight place: the next send works at once.
TEST_F(ScannerSessionTest, AScanTooLargeToSendFailsAloneAndTheSessionGoesOn) {
    // Over 65519 bytes of plaintext once encoded.
    const ScanItem huge = scanItem(std::string(VantorelProtocol::maxPlaintextLength, '7'));
    const ScanItem normal = scanItem("4006381333931");
    std::vector<WireMessage> received;
    std::vector<WireMessage> rest;
    FakeComputer::Script script = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        received.push_back(co_await peer.receive());
        co_await peer.send(ack(normal.id, AckResult::typed));
        co_await peer.receiveUntilEnd(rest);
    };
    Body body = [&](std::shared_ptr<ScannerSession> session) -> asio::awaitable<void> {
        events.startOn(*session);
        std::optional<NoiseError::Kind> refused;
        try {
            co_await session->send(huge);
        } catch (const NoiseError& error) {
            refused = error.kind();
        }
        EXPECT_EQ(refused, NoiseError::Kind::messageTooLarge);
        EXPECT_FALSE(session->isClosed());
        const ScanDecision decision = co_await session->send(normal);
        EXPECT_EQ(decision, ScanDecision{AckResult::typed});
        session->close();
    };
    withSession(script, body);
    // The computer's first message is the normal scan, so no part of the huge one was sent.
    EXPECT_EQ(received, std::vector{scanMessage(normal)});
}

} // namespace
} // namespace vantorel
