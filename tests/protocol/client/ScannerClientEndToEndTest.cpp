/*
 * Runs the phone client against the real receiver server over loopback: pairing, sending scans,
 * resuming, and the ways either side ends a link. The client's coroutines run on the phone
 * network's executor while the test thread blocks on futures or polls, so whatever the callbacks
 * record is read and written under a mutex. A test starts the server, pairs, and starts the
 * session before it sends a scan. Pairing needs both sides at once: it is launched as a future,
 * the approver decides from the test thread, and then the future is read.
 */
#include "support/ReceiverConnectionTestSupport.h"

#include "protocol/client/ScannerClient.h"

#include <asio/use_future.hpp>

#include <future>

namespace vantorel::connectiontest {
namespace {

// What a started session reported, from the phone's network thread.
class SessionEvents {
  public:
    // Both callbacks capture this, so the object must outlive every call the session can still
    // make.
    void startOn(ScannerSession& session) {
        session.start(
            {}, [this](double rtt) { add(roundTrips_, rtt); },
            [this](const std::optional<ConnectionError>& error) { add(closes_, error); });
    }
    std::vector<double> roundTrips() const { return read(roundTrips_); }
    std::vector<std::optional<ConnectionError>> closes() const { return read(closes_); }

  private:
    // T is deduced from the list and from the value, so the two types must agree exactly.
    template <typename T> void add(std::vector<T>& list, T value) {
        std::lock_guard guard(lock_);
        list.push_back(std::move(value));
    }
    // Returns a copy made under the lock, so a test can look through it while the network thread
    // goes on appending.
    template <typename T> std::vector<T> read(const std::vector<T>& list) const {
        std::lock_guard guard(lock_);
        return list;
    }

    mutable std::mutex lock_;
    std::vector<double> roundTrips_;
    // An entry without a value is a close without an error. An empty list therefore means "not
    // closed yet", which is not the same as one empty entry.
    std::vector<std::optional<ConnectionError>> closes_;
};

// The phone is this library's client; the computer is the receiver server with its real
// connections, the app's side played by the fixture's book, approver and desk.
class ScannerClientEndToEndTest : public ReceiverConnectionTest {
  protected:
    const Curve25519PrivateKey phoneKey = Curve25519PrivateKey::generate();
    const ClientInfo client{"Ana's phone", "2.0", "iOS"};
    // All values are seconds. A test that needs others sets them before it pairs or resumes, since
    // they are handed over in that call.
    ClientTiming timing{.heartbeatInterval = 10,
                        .connectTimeout = 2,
                        .handshakeDeadline = 2,
                        .localNetworkTimeout = 2,
                        .byeFallback = 1};

    // Loopback is no address a pairing link offers a phone, so the phone is given it.
    Endpoint serverEndpoint() const { return Endpoint{"127.0.0.1", server->port()}; }

    // Returns while the pairing is still running, which leaves the test thread free to play the
    // computer's user. The 10 is the approval time-out in seconds.
    std::future<ScannerClient::Pairing> beginPairing(std::vector<Endpoint> endpoints) {
        const PairingPayload payload = server->makePairingPayload({"127.0.0.1"}, 300).payload;
        return asio::co_spawn(phoneNetwork.executor(),
                              ScannerClient::pair(
                                  payload, phoneKey, client, std::move(endpoints), 10, {},
                                  [this](const std::string& code) {
                                      // Called on the phone's network thread, while codes() reads
                                      // from the test thread.
                                      std::lock_guard guard(codesLock_);
                                      codes_.push_back(code);
                                  },
                                  timing),
                              asio::use_future);
    }

    // Pairs, the computer's user approving once the codes match.
    ScannerClient::Pairing pair(std::vector<Endpoint> endpoints) {
        // The pairing must be under way before the wait below, which needs the phone's request to
        // arrive.
        auto pairing = beginPairing(std::move(endpoints));
        const PairingRequest request = approver.waitForRequest();
        // The computer asks its user and tells the phone at the same time.
        EXPECT_TRUE(eventually([&] { return !codes().empty(); }));
        // Comparing whole lists also checks that the phone showed its code just once.
        EXPECT_EQ(codes(), std::vector{request.verificationCode}) << "the phone shows the computer's code";
        approver.decide(request.deviceId, true);
        // Rethrows whatever the pairing failed with, so a caller only goes on with a usable
        // session.
        return pairing.get();
    }

    std::shared_ptr<ScannerSession> resume(const PairedComputer& computer) {
        return phoneNetwork.await(
            ScannerClient::resume(computer, serverEndpoint(), phoneKey, client, 2, timing));
    }

    // Whatever the call throws, as a ConnectionError.
    template <typename T> static std::optional<ConnectionError> errorOf(std::future<T>& future) {
        try {
            // get() uses up the future, so each one can be asked only once. A successful value is
            // dropped.
            future.get();
        } catch (...) {
            return ConnectionError::from(std::current_exception());
        }
        return std::nullopt;
    }

    // Gives a future instead of waiting, so a test can keep one scan unanswered while it sends
    // another.
    std::future<ScanDecision> send(const std::shared_ptr<ScannerSession>& session, const ScanItem& item) {
        return asio::co_spawn(phoneNetwork.executor(), session->send(item), asio::use_future);
    }

    std::vector<std::string> codes() const {
        std::lock_guard guard(codesLock_);
        return codes_;
    }

  private:
    mutable std::mutex codesLock_;
    std::vector<std::string> codes_;
};

TEST_F(ScannerClientEndToEndTest, PairSendAndResume) {
    start();
    ScannerClient::Pairing pairing = pair({serverEndpoint()});

    const std::vector<TrustedDevice> saved = book.all();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(pairing.computer.id(), keyId(identity.publicKey()));
    // Both ends must have arrived at the same device key, because the later resume authenticates
    // with it.
    EXPECT_EQ(pairing.computer.deviceKey, saved[0].deviceKey);
    EXPECT_EQ(saved[0].publicKey, rawPublicKey(phoneKey));
    EXPECT_EQ(saved[0].name, "Ana's phone");
    EXPECT_EQ(pairing.computer.name, "Test Desk");
    EXPECT_EQ(pairing.session->computerId(), pairing.computer.id());

    SessionEvents sessionEvents;
    sessionEvents.startOn(*pairing.session);
    const ScanItem item = scanItem("4006381333931");
    EXPECT_EQ(send(pairing.session, item).get(), ScanDecision{AckResult::typed});
    // The same scan again is answered from the ledger, not run again.
    desk.answerWith(ScanDecision{AckResult::rejected, AckReason::blockedApp});
    // The desk would reject by now, so a second "typed" can only be the stored answer. The desk's
    // list, still holding one item, confirms it.
    EXPECT_EQ(send(pairing.session, item).get(), ScanDecision{AckResult::typed});
    EXPECT_EQ(desk.scans(), std::vector{item});

    // Counted before the close. Counting afterwards could include the very event that is awaited,
    // and the wait would then run out.
    const std::size_t disconnected = events.of<ReceiverEvent::DeviceDisconnected>().size();
    pairing.session->close();
    EXPECT_TRUE(events.waitFor<ReceiverEvent::DeviceDisconnected>(disconnected + 1, 2s))
        << "the computer hears the bye at once";
    EXPECT_EQ(sessionEvents.closes(), (std::vector<std::optional<ConnectionError>>{std::nullopt}));

    const auto resumed = resume(pairing.computer);
    EXPECT_EQ(resumed->computerId(), pairing.computer.id());
    resumed->start({}, {}, {});
    // This is a different scan, so it does reach the desk, which still gives the rejection set
    // above.
    EXPECT_EQ(send(resumed, scanItem("5901234123457")).get(),
              (ScanDecision{AckResult::rejected, AckReason::blockedApp}));
    resumed->close();
}

TEST_F(ScannerClientEndToEndTest, ASecondScanWhileOneWaitsGetsItsErrorAndTheFirstGoesOn) {
    start();
    ScannerClient::Pairing pairing = pair({serverEndpoint()});
    pairing.session->start({}, {}, {});
    // Held before the first scan is sent, so that scan cannot be answered early.
    desk.hold();
    auto first = send(pairing.session, scanItem("4006381333931"));
    // Once the desk has the first scan, the second cannot overtake it and become the one in
    // flight.
    ASSERT_TRUE(eventually([&] { return desk.scans().size() == 1; }));
    auto second = send(pairing.session, scanItem("5901234123457"));
    EXPECT_EQ(errorOf(second), ConnectionError::failed("a scan is already in flight"));
    // Released only after the second scan's error was read, so the first is shown to outlive that
    // error.
    desk.release();
    EXPECT_EQ(first.get(), ScanDecision{AckResult::typed});
    pairing.session->close();
}

TEST_F(ScannerClientEndToEndTest, RoundTripTimeAfterTheFirstPong) {
    start();
    // Short enough for a pong to arrive well within the 3 s wait below.
    timing.heartbeatInterval = 0.2;
    ScannerClient::Pairing pairing = pair({serverEndpoint()});
    SessionEvents sessionEvents;
    sessionEvents.startOn(*pairing.session);
    EXPECT_FALSE(pairing.session->roundTripTime());
    ASSERT_TRUE(eventually([&] { return !sessionEvents.roundTrips().empty(); }, 3s));
    const double rtt = sessionEvents.roundTrips().front();
    EXPECT_GE(rtt, 0.0);
    EXPECT_LT(rtt, 1.0);
    EXPECT_TRUE(pairing.session->roundTripTime());
    pairing.session->close();
}

TEST_F(ScannerClientEndToEndTest, EveryEndTheComputerMakesReachesThePhone) {
    start();
    ScannerClient::Pairing pairing = pair({serverEndpoint()});

    // Removal during a session, then any resume of the removed phone.
    SessionEvents removedSession;
    removedSession.startOn(*pairing.session);
    server->removeDevice(rawPublicKey(phoneKey), ByeReason::removed);
    ASSERT_TRUE(eventually([&] { return !removedSession.closes().empty(); }));
    EXPECT_EQ(removedSession.closes(),
              (std::vector<std::optional<ConnectionError>>{ConnectionError::removed()}));

    // A stopping computer says shutdown, which ends the session as closed.
    book.save([&] {
        // Clears the removal mark on the saved record, so the phone can resume with its old keys
        // and need not pair again.
        TrustedDevice device = book.all().at(0);
        device.removedAt.reset();
        return device;
    }());
    const auto resumed = resume(pairing.computer);
    SessionEvents stoppedSession;
    stoppedSession.startOn(*resumed);
    server->stop();
    ASSERT_TRUE(eventually([&] { return !stoppedSession.closes().empty(); }));
    EXPECT_EQ(stoppedSession.closes(),
              (std::vector<std::optional<ConnectionError>>{ConnectionError::closed()}));

    // The server was stopped above. serverEndpoint() asks for the port anew, so the resume below
    // goes to the restarted one.
    start();
    // Marked in the book with no session open, so the refusal has to come from the stored record.
    book.markRemoved(rawPublicKey(phoneKey));
    std::future<std::shared_ptr<ScannerSession>> refused =
        asio::co_spawn(phoneNetwork.executor(),
                       ScannerClient::resume(pairing.computer, serverEndpoint(), phoneKey, client, 2, timing),
                       asio::use_future);
    EXPECT_EQ(errorOf(refused), ConnectionError::removed());
}

TEST_F(ScannerClientEndToEndTest, ADeclinedPairingIsDeclined) {
    start();
    auto pairing = beginPairing({serverEndpoint()});
    const PairingRequest request = approver.waitForRequest();
    approver.decide(request.deviceId, false);
    EXPECT_EQ(errorOf(pairing), ConnectionError::declined());
    // A declined phone leaves no record behind.
    EXPECT_TRUE(book.all().empty());
}

TEST_F(ScannerClientEndToEndTest, PairingFallsBackPastAClosedPortAndASilentListener) {
    start();
    asio::io_context io;
    // Port 0 lets the system pick a free port. The acceptor closes when the lambda returns, so
    // connecting there is refused.
    const std::uint16_t closedPort = [&] {
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        return acceptor.local_endpoint().port();
    }();
    // Nothing accepts here, yet the system completes the TCP connection. The phone's attempt ends
    // only at the handshake deadline, shortened to 0.5 s below.
    tcp::acceptor silent(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    timing.handshakeDeadline = 0.5;
    ScannerClient::Pairing pairing =
        pair({{"127.0.0.1", closedPort}, {"127.0.0.1", silent.local_endpoint().port()}, serverEndpoint()});
    EXPECT_EQ(pairing.computer.id(), keyId(identity.publicKey()));
    // Three addresses were tried, but the computer's user was asked once.
    EXPECT_EQ(approver.requests().size(), 1u);
    pairing.session->close();
}

} // namespace
} // namespace vantorel::connectiontest
