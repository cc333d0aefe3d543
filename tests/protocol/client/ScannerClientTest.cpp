/*
 * Tests pairing and resuming against a scripted computer, including messages and silences that a
 * real receiver would not produce. Both ends share one io_context: the script is started first and
 * waits for a phone, then the client's coroutine is run to its result, then finish() drives the
 * context until the scripts have ended. Scripts usually finish by reading until the phone hangs
 * up, so a session that was gained must be closed before finish(). Scripts capture the test's
 * locals by reference, and these must live until then. Where no further address may be tried, the
 * test checks that no connection is left waiting at the computer's port.
 */
#include "FakeComputer.h"

#include "protocol/client/ScannerClient.h"
#include "protocol/support/Cancellation.h"
#include "protocol/wire/VantorelProtocol.h"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <gtest/gtest.h>

#include <chrono>

namespace vantorel {
namespace {

using namespace clienttest;

// Seconds since the epoch, the unit of pairedAt. Times 1000 it compares with the sentAt of the
// phone's pings.
double wallNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The key derived from a handshake hash is an array while a paired computer stores Bytes, so it is
// copied for comparison.
Bytes bytesOf(const std::array<std::uint8_t, 32>& array) {
    return Bytes(array.begin(), array.end());
}

// Keeps the order of arrival, so a comparison also checks that pings were answered in turn.
std::vector<std::int64_t> pongsIn(const std::vector<WireMessage>& messages) {
    std::vector<std::int64_t> pongs;
    for (const WireMessage& message : messages) {
        if (const auto* p = message.as<WireMessage::Pong>()) {
            pongs.push_back(p->sentAt);
        }
    }
    return pongs;
}

// A port on which nothing listens.
std::uint16_t closedPort(asio::io_context& io) {
    // The system picks a free port, and the acceptor gives it up again when the function returns.
    tcp::acceptor acceptor(io, tcp::endpoint(ipv4Loopback, 0));
    return acceptor.local_endpoint().port();
}

class ScannerClientTest : public ::testing::Test {
  protected:
    // Declared before the computer, whose acceptor is built on it and must be destroyed before it.
    asio::io_context io;
    FakeComputer computer{io};
    const Curve25519PrivateKey phoneKey = Curve25519PrivateKey::generate();
    ClientInfo client{"Ana's phone", "2.0", "iOS"};
    // In seconds. With a heartbeat of 0.2 the silence limit during approval is 2.5 times that, 0.5
    // s.
    ClientTiming timing{.heartbeatInterval = 0.2,
                        .connectTimeout = 2,
                        .handshakeDeadline = 2,
                        .localNetworkTimeout = 2,
                        .byeFallback = 1};
    // A copy made when the fixture is built. A test that changes the computer's hosts afterwards
    // must take the payload again.
    PairingPayload payload = computer.payload();
    std::vector<std::string> codes;

    // Reads payload, client and timing when it is called, so a test changes them beforehand.
    asio::awaitable<ScannerClient::Pairing> pair(std::vector<Endpoint> endpoints, double approvalTimeout) {
        return ScannerClient::pair(
            payload, phoneKey, client, std::move(endpoints), approvalTimeout, {},
            [this](const std::string& code) { codes.push_back(code); }, timing);
    }

    // Pairs while the computer plays its scripts; closes the session a pairing gives.
    Outcome<ScannerClient::Pairing> pairWith(std::vector<FakeComputer::Script> scripts,
                                             std::vector<Endpoint> endpoints, double approvalTimeout = 10) {
        computer.start(std::move(scripts));
        std::optional<Outcome<ScannerClient::Pairing>> outcome;
        run(io, [&]() -> asio::awaitable<void> {
            // outcomeOf turns a thrown error into a value, so an expected failure reaches the test
            // instead of escaping from run.
            outcome = co_await outcomeOf(pair(endpoints, approvalTimeout));
        }());
        if (outcome->value) {
            // A script that reads until the phone's end returns only after this close. Without it
            // finish() would go on waiting.
            outcome->value->session->close();
        }
        computer.finish();
        // The session inside is closed already, but tests still read its name, host and state.
        return std::move(*outcome);
    }

    // Takes a single script because a resume is given a single address. The steps are those of
    // pairWith, including the close before finish().
    Outcome<std::shared_ptr<ScannerSession>> resumeWith(FakeComputer::Script script, PairedComputer paired,
                                                        double timeout = 2) {
        computer.start(std::move(script));
        std::optional<Outcome<std::shared_ptr<ScannerSession>>> outcome;
        run(io, [&]() -> asio::awaitable<void> {
            outcome = co_await outcomeOf(
                ScannerClient::resume(paired, computer.endpoint(), phoneKey, client, timeout, timing));
        }());
        if (outcome->value) {
            (*outcome->value)->close();
        }
        computer.finish();
        return std::move(*outcome);
    }
};

TEST_F(ScannerClientTest, PairingShowsTheHandshakeCodeAndKeepsTheKeysOfThatHandshake) {
    // 41 characters whose 40th is a space: the request carries the first 39.
    client.deviceName = std::string(39, 'a') + " b";
    // The first host has no port of its own and the second does. Both must be stored as they were
    // offered.
    computer.hosts = {"192.168.55.1", "10.1.2.3:4000"};
    // Taken again because the fixture's copy was made before the hosts were set.
    payload = computer.payload();
    // 65 characters whose 64th is a space: the first 63 remain.
    const std::string computerName = "\u200B" + std::string(63, 'D') + " E";
    ComputerState state = readyState();
    // Mode and issue differ from readyState(), so the session can only have them from this
    // welcome.
    state.mode = OutputMode::paste;
    state.issue = AckReason::secureInput;
    Bytes hash;
    std::vector<WireMessage> after;
    FakeComputer::Script script = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        // Taken at the computer's end, so the code and key checks below compare the two ends and
        // not the phone with itself.
        hash = peer.channel->handshakeHash();
        co_await peer.send(awaitingApproval());
        co_await peer.send(welcome(computerName, state));
        co_await peer.receiveUntilEnd(after);
    };
    // The lower bound for pairedAt, which must fall between this moment and the check below.
    const double before = wallNow();
    auto outcome = pairWith({script}, {computer.endpoint()});
    ASSERT_FALSE(outcome.error) << ConnectionError::from(outcome.error).what();
    // These names refer into outcome, which therefore has to stay alive until the end of the test.
    const auto& [paired, session] = *outcome.value;

    EXPECT_EQ(codes, std::vector{verificationCode(hash)});
    EXPECT_EQ(paired.deviceKey, bytesOf(deviceKey(hash)));
    EXPECT_EQ(paired.publicKey, publicKeyOf(computer.key));
    EXPECT_EQ(paired.id(), keyId(publicKeyOf(computer.key)));
    EXPECT_EQ(session->computerId(), paired.id());
    // Neither the invisible first character nor the space left at the cut is kept, and the session
    // gives the same cleaned name as the record.
    EXPECT_EQ(paired.name, std::string(63, 'D'));
    EXPECT_EQ(session->computerName(), paired.name);
    EXPECT_EQ(paired.hosts, computer.hosts);
    EXPECT_EQ(paired.port, payload.port);
    EXPECT_TRUE(paired.manualAddresses.empty());
    EXPECT_GE(paired.pairedAt, before);
    EXPECT_LE(paired.pairedAt, wallNow());
    EXPECT_EQ(paired.lastConnectedAt, paired.pairedAt);
    EXPECT_EQ(session->host(), "127.0.0.1");
    EXPECT_EQ(session->computerState(), state);
    EXPECT_EQ(session->heartbeatInterval(), timing.heartbeatInterval);
    // Before the welcome a 3000-byte frame is refused, as MessagesBeforeWelcome shows. By the time
    // pairing returns the limit has been raised to the full length.
    EXPECT_EQ(session->channel()->connection()->frameLimit(), VantorelProtocol::maxNoiseMessageLength);

    ASSERT_EQ(computer.requests.size(), 1u);
    EXPECT_EQ(computer.requests[0],
              (HandshakeRequest{ConnectMode::pair, std::string(39, 'a'), "2.0", "iOS", 1, 1}));
    ASSERT_FALSE(after.empty());
    // Closing the session says goodbye before hanging up, so the bye is the last message the
    // computer reads.
    EXPECT_EQ(after.back(), bye(ByeReason::shutdown));
}

TEST_F(ScannerClientTest, PairingEndpointsAreTheKnownOnesThenTheOfferedOnesEachOnce) {
    payload.hosts = {"10.0.0.5", "192.168.1.2:7", "127.0.0.1", "printer.local", "10.0.0.5:52801"};
    payload.port = 52801;
    const std::vector<Endpoint> known{{"10.0.0.5", 52801}, {"127.0.0.1", 9}, {"127.0.0.1", 9}};
    EXPECT_EQ(
        ScannerClient::pairingEndpoints(known, payload),
        (std::vector<Endpoint>{{"10.0.0.5", 52801}, {"127.0.0.1", 9}, {"127.0.0.1", 9}, {"192.168.1.2", 7}}));
}

// What the computer may and may not send before its welcome, on either road.
TEST_F(ScannerClientTest, MessagesBeforeWelcome) {
    struct Case {
        const char* name;
        // Chooses the road: resume with the stored device key, or pair with the secret.
        bool resume;
        // Only what the computer sends after the handshake. The loop below adds the reading that
        // follows.
        FakeComputer::Script act;
        std::optional<ConnectionError> expected; // nothing: the welcome that follows succeeds
        // The sentAt values the phone must have echoed, in order, even when the attempt then
        // fails.
        std::vector<std::int64_t> pongs;
    };
    // The script captures the reason by value because it runs long after this helper has returned.
    auto byeCase = [](const char* name, ByeReason reason, ConnectionError expected, bool resume = false) {
        return Case{
            name,
            resume,
            [reason](ComputerPeer& peer) -> asio::awaitable<void> { co_await peer.send(bye(reason)); },
            expected,
            {}};
    };
    // The 3000-byte frame is a well-formed message of an unknown type. The first case shows that
    // such messages are ignored, so the length alone must get it refused.
    const std::vector<Case> cases{
        {"state, pong and unknown are ignored",
         false,
         [](ComputerPeer& peer) -> asio::awaitable<void> {
             co_await peer.send(stateMessage(readyState()));
             co_await peer.send(pong(5));
             // Sealed with the channel's own cipher, so it opens properly and only its type is
             // unknown.
             co_await peer.sendSealed(R"({"t":"later","x":1})");
             co_await peer.send(welcome());
         },
         std::nullopt,
         {}},
        {"five pings are answered",
         true,
         [](ComputerPeer& peer) -> asio::awaitable<void> {
             for (std::int64_t sentAt = 1; sentAt <= 5; ++sentAt) {
                 co_await peer.send(ping(sentAt));
             }
             co_await peer.send(welcome());
         },
         std::nullopt,
         {1, 2, 3, 4, 5}},
        {"a sixth ping is one too many",
         false,
         [](ComputerPeer& peer) -> asio::awaitable<void> {
             // The first five pings are still answered. The sixth ends the attempt, so no welcome
             // is needed here.
             for (std::int64_t sentAt = 1; sentAt <= 6; ++sentAt) {
                 co_await peer.send(ping(sentAt));
             }
         },
         ConnectionError::protocolViolation(),
         {1, 2, 3, 4, 5}},
        {"awaitingApproval twice",
         false,
         [](ComputerPeer& peer) -> asio::awaitable<void> {
             // The first one is allowed when pairing. Only its repetition breaks the protocol.
             co_await peer.send(awaitingApproval());
             co_await peer.send(awaitingApproval());
         },
         ConnectionError::protocolViolation(),
         {}},
        {"awaitingApproval on resume",
         true,
         [](ComputerPeer& peer) -> asio::awaitable<void> { co_await peer.send(awaitingApproval()); },
         ConnectionError::protocolViolation(),
         {}},
        {"hello",
         false,
         [](ComputerPeer& peer) -> asio::awaitable<void> { co_await peer.send(hello()); },
         ConnectionError::protocolViolation(),
         {}},
        {"scan",
         false,
         [](ComputerPeer& peer) -> asio::awaitable<void> {
             co_await peer.send(scanMessage(scanItem("4006381333931")));
         },
         ConnectionError::protocolViolation(),
         {}},
        {"ack",
         true,
         [](ComputerPeer& peer) -> asio::awaitable<void> {
             // The phone has sent no scan yet, so no ack can belong to one.
             co_await peer.send(ack(Uuid::random(), AckResult::typed));
         },
         ConnectionError::protocolViolation(),
         {}},
        {"a frame over 2048 bytes",
         false,
         [](ComputerPeer& peer) -> asio::awaitable<void> { co_await peer.sendPaddedFrame(3000); },
         ConnectionError::protocolViolation(),
         {}},
        byeCase("bye declined", ByeReason::declined, ConnectionError::declined()),
        byeCase("bye removed", ByeReason::removed, ConnectionError::removed(), true),
        byeCase("bye shutdown", ByeReason::shutdown, ConnectionError::closed()),
        byeCase("bye timeout", ByeReason::timeout, ConnectionError::timeout()),
        byeCase("bye unsupportedVersion", ByeReason::unsupportedVersion,
                ConnectionError::unsupportedVersion()),
        byeCase("bye replaced", ByeReason::replaced, ConnectionError::closed(), true),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WireMessage> received;
        FakeComputer::Script script = [&](ComputerPeer& peer) -> asio::awaitable<void> {
            co_await c.act(peer);
            // Keeps the computer's end open so that the phone's pongs are collected and the phone
            // decides when the link ends. Returning right after the act would hang up at once, and
            // the phone could see a closed link instead.
            co_await peer.receiveUntilEnd(received);
        };
        std::exception_ptr error;
        if (c.resume) {
            error = resumeWith(script, computer.pairedComputer()).error;
        } else {
            // One address only, as there is one script and a failure before approval would move
            // the phone on to the next address.
            error = pairWith({script}, {computer.endpoint()}).error;
        }
        EXPECT_EQ(connectionErrorOf(error), c.expected);
        EXPECT_EQ(pongsIn(received), c.pongs);
    }
}

TEST_F(ScannerClientTest, WithoutWelcomeTheAttemptEndsAtItsDeadline) {
    std::vector<WireMessage> received;
    // The handshake succeeds, but neither awaitingApproval nor welcome follows.
    FakeComputer::Script silent = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        co_await peer.receiveUntilEnd(received);
    };
    // For a pairing, this deadline also covers the wait for the computer's first answer after the
    // handshake.
    timing.handshakeDeadline = 0.3;
    auto start = Clock::now();
    EXPECT_EQ(connectionErrorOf(pairWith({silent}, {computer.endpoint()}).error), ConnectionError::timeout());
    EXPECT_GE(secondsSince(start), 0.3);

    start = Clock::now();
    // A resume is given its time-out as an argument, here 0.3 s as well.
    EXPECT_EQ(connectionErrorOf(resumeWith(silent, computer.pairedComputer(), 0.3).error),
              ConnectionError::timeout());
    EXPECT_GE(secondsSince(start), 0.3);
}

TEST_F(ScannerClientTest, ApprovalWaitsNoLongerThanItsTimeoutNorThroughSilence) {
    std::vector<WireMessage> received;
    // Answers no pings either, so from the phone's side the link is silent once approval has
    // started.
    FakeComputer::Script approvalThenSilence = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        co_await peer.send(awaitingApproval());
        co_await peer.receiveUntilEnd(received);
    };
    // Silence may last 2.5 heartbeats (5 s), but the approval time-out is shorter.
    timing.heartbeatInterval = 2;
    auto start = Clock::now();
    // Both addresses lead to the same computer, which has one script. A second attempt would be
    // left waiting at its port, where hasWaitingConnection() would find it.
    auto outcome = pairWith({approvalThenSilence}, {computer.endpoint(), computer.endpoint()}, 0.4);
    EXPECT_EQ(connectionErrorOf(outcome.error), ConnectionError::timeout());
    // Well below the 5 s silence limit, so it was the approval time-out that ended the wait.
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_FALSE(computer.hasWaitingConnection()) << "no other address is tried once approval started";

    // A long approval time-out: 2.5 heartbeats (0.5 s) of silence end it.
    timing.heartbeatInterval = 0.2;
    start = Clock::now();
    // Approval may take 30 s here, so an end within 3 s can only come from the silence limit.
    outcome = pairWith({approvalThenSilence}, {computer.endpoint()}, 30);
    EXPECT_EQ(connectionErrorOf(outcome.error), ConnectionError::timeout());
    EXPECT_GE(secondsSince(start), 0.5);
    EXPECT_LT(secondsSince(start), 3.0);

    // A computer that speaks every 0.3 s keeps it going until the approval deadline.
    FakeComputer::Script approvalWithChatter = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        co_await peer.send(awaitingApproval());
        // Twenty rounds of 0.3 s make 6 s of chatter, far beyond the 1.5 s approval time-out, so
        // the phone has to be the one that ends it.
        for (int i = 0; i < 20; ++i) {
            co_await sleepFor(300ms);
            // Sending fails once the phone has hung up. outcomeOf catches that, since finish()
            // would otherwise report the script as failed.
            if ((co_await outcomeOf(peer.send(stateMessage(readyState())))).error) {
                break; // the phone has given up
            }
        }
    };
    start = Clock::now();
    outcome = pairWith({approvalWithChatter}, {computer.endpoint()}, 1.5);
    EXPECT_EQ(connectionErrorOf(outcome.error), ConnectionError::timeout());
    // Three times the 0.5 s silence limit, which shows that each state message started the silence
    // count afresh.
    EXPECT_GE(secondsSince(start), 1.5);
}

TEST_F(ScannerClientTest, KeepAlivePingsWhileWaitingForApprovalStopWhenPairingReturns) {
    std::vector<std::int64_t> pingsBeforeWelcome;
    std::vector<WireMessage> after;
    FakeComputer::Script script = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        co_await peer.send(awaitingApproval());
        // The welcome is held back until three pings have come, so they must have been sent during
        // the wait for approval.
        while (pingsBeforeWelcome.size() < 3) {
            const WireMessage message = co_await peer.receive();
            if (const auto* p = message.as<WireMessage::Ping>()) {
                pingsBeforeWelcome.push_back(p->sentAt);
                co_await peer.send(pong(p->sentAt)); // as a receiver does: the silence limit is 0.5 s
            }
        }
        co_await peer.send(welcome());
        co_await peer.receiveUntilEnd(after);
    };
    // Not done through pairWith, which closes the session at once and would leave no time for a
    // stray ping to show up.
    computer.start(script);
    const double started = wallNow();
    double returned = 0;
    const std::vector<Endpoint> endpoints{computer.endpoint()};
    run(io, [&]() -> asio::awaitable<void> {
        auto pairing = co_await pair(endpoints, 10);
        // Noted as soon as pairing returns, as the limit for the sentAt of later pings.
        returned = wallNow();
        // The session is never started, so a ping sent in this time could only come from a pairing
        // loop that was still running.
        co_await sleepFor(600ms); // three heartbeats
        pairing.session->close();
    }());
    computer.finish();

    ASSERT_EQ(pingsBeforeWelcome.size(), 3u);
    EXPECT_GE(pingsBeforeWelcome[0], std::llround(started * 1000)) << "wall-clock milliseconds";
    EXPECT_LT(pingsBeforeWelcome[0], pingsBeforeWelcome[1]);
    for (const WireMessage& message : after) {
        if (const auto* p = message.as<WireMessage::Ping>()) {
            // Judged by when the ping was sent, not by when it was read: one that crossed the
            // welcome on its way is allowed.
            EXPECT_LE(p->sentAt, std::llround(returned * 1000)) << "a ping sent after pair returned";
        }
    }
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.back(), bye(ByeReason::shutdown));
}

TEST_F(ScannerClientTest, NoAddressAtAllFailsBeforeAnyConnection) {
    // None of these is used when offered: a loopback address, a public one and a host name. With
    // no known endpoint either, the list to try is empty.
    payload.hosts = {"127.0.0.1", "8.8.8.8", "printer.local"};
    std::optional<std::exception_ptr> error;
    const std::vector<Endpoint> none;
    // No script is started, because finish() would wait for a phone that never connects.
    run(io, [&]() -> asio::awaitable<void> { error = (co_await outcomeOf(pair(none, 10))).error; }());
    EXPECT_EQ(connectionErrorOf(*error), ConnectionError::failed("no address for the computer"));
    EXPECT_FALSE(computer.hasWaitingConnection());
}

TEST_F(ScannerClientTest, PairingMovesPastAddressesThatFailBeforeApproval) {
    // Accepts connections and never answers.
    tcp::acceptor silent(io, tcp::endpoint(ipv4Loopback, 0));
    // Connecting here is refused at once, while the next endpoint connects and then stays silent
    // until the 0.3 s handshake deadline.
    const Endpoint closed{"127.0.0.1", closedPort(io)};
    const Endpoint unanswered{"127.0.0.1", silent.local_endpoint().port()};
    timing.handshakeDeadline = 0.3;

    std::vector<WireMessage> first;
    std::vector<WireMessage> second;
    // A bye that comes before awaitingApproval counts as a failure of this address only, so the
    // phone goes on to the next.
    FakeComputer::Script byeTimeout = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        co_await peer.send(bye(ByeReason::timeout));
        co_await peer.receiveUntilEnd(first);
    };
    FakeComputer::Script welcomes = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        co_await peer.send(awaitingApproval());
        co_await peer.send(welcome());
        co_await peer.receiveUntilEnd(second);
    };
    // Four addresses but two scripts: the first two addresses never reach the computer, and each
    // of the last two uses up one script.
    auto outcome =
        pairWith({byeTimeout, welcomes}, {closed, unanswered, computer.endpoint(), computer.endpoint()});
    EXPECT_FALSE(outcome.error) << ConnectionError::from(outcome.error).what();
    EXPECT_EQ(computer.requests.size(), 2u);
    // Two handshakes succeeded, yet one code was shown: the phone shows it when awaitingApproval
    // arrives, not when the handshake ends.
    EXPECT_EQ(codes.size(), 1u);
}

TEST_F(ScannerClientTest, AFailureOnceApprovalStartedTriesNoOtherAddress) {
    FakeComputer::Script declines = [](ComputerPeer& peer) -> asio::awaitable<void> {
        co_await peer.send(awaitingApproval());
        co_await peer.send(bye(ByeReason::declined));
    };
    // One script for two addresses. If the phone tried the second, its connection would stay
    // unaccepted and the last check would see it.
    auto outcome = pairWith({declines}, {computer.endpoint(), computer.endpoint()});
    EXPECT_EQ(connectionErrorOf(outcome.error), ConnectionError::declined());
    EXPECT_EQ(codes.size(), 1u);
    EXPECT_FALSE(computer.hasWaitingConnection());
}

TEST_F(ScannerClientTest, AWrongPairingSecretFailsOnEveryAddress) {
    // Changes only the phone's copy. The computer still expects its own secret, so the handshake
    // fails.
    payload.secret = randomBytes(32);
    // Never runs, but each failed handshake uses up a script, so two are needed for finish() to
    // return.
    FakeComputer::Script unused = [](ComputerPeer&) -> asio::awaitable<void> { co_return; };
    auto outcome = pairWith({unused, unused}, {computer.endpoint(), computer.endpoint()});
    EXPECT_EQ(connectionErrorOf(outcome.error), ConnectionError::unauthenticatedFailure());
    // Both addresses were tried: a failed authentication comes before approval and does not stop
    // the search.
    EXPECT_EQ(computer.failedHandshakes, 2);
}

TEST_F(ScannerClientTest, CancellingAPairingEndsItAndTriesNoOtherAddress) {
    std::vector<WireMessage> received;
    std::optional<ConnectionError> end;
    FakeComputer::Script script = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        co_await peer.send(awaitingApproval());
        end = co_await peer.receiveUntilEnd(received);
    };
    computer.start(script);
    asio::cancellation_signal signal;
    // Empty until the pairing has ended. A null pointer inside would mean that it ended without an
    // error.
    std::optional<std::exception_ptr> outcome;
    // Spawned by hand because the cancellation slot must be bound to the completion handler. The
    // signal has to outlive the operation.
    asio::co_spawn(io, pair({computer.endpoint(), computer.endpoint()}, 10),
                   asio::bind_cancellation_slot(signal.slot(),
                                                [&](std::exception_ptr error, auto&&) { outcome = error; }));
    run(io, [&]() -> asio::awaitable<void> {
        // A code is shown once approval has started, so the cancellation strikes during the wait
        // for approval.
        while (codes.empty()) {
            co_await sleepFor(5ms);
        }
        signal.emit(asio::cancellation_type::terminal);
        // Emitting only requests the end, so the loop keeps the context running until the handler
        // has reported it.
        while (!outcome) {
            co_await sleepFor(5ms);
        }
    }());
    computer.finish();
    // The caller gets the cancellation itself, while the computer just sees its link closed.
    EXPECT_TRUE(isCancellation(*outcome));
    EXPECT_EQ(end, ConnectionError::closed());
    for (const WireMessage& message : received) {
        EXPECT_EQ(message.as<WireMessage::Bye>(), nullptr) << "a cancelled attempt just hangs up";
    }
    EXPECT_FALSE(computer.hasWaitingConnection());
}

TEST_F(ScannerClientTest, ResumeGivesASessionWithTheStoredComputer) {
    std::vector<WireMessage> received;
    FakeComputer::Script script = [&](ComputerPeer& peer) -> asio::awaitable<void> {
        co_await peer.send(welcome("Desk \u2028 two"));
        co_await peer.receiveUntilEnd(received);
    };
    auto outcome = resumeWith(script, computer.pairedComputer());
    ASSERT_FALSE(outcome.error) << ConnectionError::from(outcome.error).what();
    const auto& session = *outcome.value;
    EXPECT_EQ(session->computerId(), computer.pairedComputer().id());
    // The line separator is dropped and the spaces on both sides of it stay, which leaves two in a
    // row.
    EXPECT_EQ(session->computerName(), "Desk  two");
    EXPECT_EQ(session->host(), "127.0.0.1");
    EXPECT_EQ(session->computerState(), readyState());
    ASSERT_EQ(computer.requests.size(), 1u);
    // In this mode the computer answers with its device key instead of the pairing secret, so the
    // welcome also proves that the stored key was used.
    EXPECT_EQ(computer.requests[0].mode, ConnectMode::resume);
    EXPECT_EQ(computer.requests[0].deviceName, "Ana's phone");
}

TEST_F(ScannerClientTest, ResumeRefusesARecordWithDamagedKeysWithoutConnecting) {
    PairedComputer damaged = computer.pairedComputer();
    // Leaves 31 of the 32 bytes.
    damaged.deviceKey.pop_back();
    std::optional<std::exception_ptr> error;
    // Run without a script, since the phone must not connect and finish() would never return.
    run(io, [&]() -> asio::awaitable<void> {
        error = (co_await outcomeOf(
                     ScannerClient::resume(damaged, computer.endpoint(), phoneKey, client, 2, timing)))
                    .error;
    }());
    // The same error as for a handshake that fails to authenticate, so a caller need not tell a
    // damaged record from a wrong key.
    EXPECT_EQ(connectionErrorOf(*error), ConnectionError::unauthenticatedFailure());
    EXPECT_FALSE(computer.hasWaitingConnection());
}

} // namespace
} // namespace vantorel
