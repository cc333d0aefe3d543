/*
 * Runs a receiver server through its life: starting, stopping, listener failures, pairing offers,
 * advertising and event delivery. Some tests bind real loopback sockets; others call
 * useFakeListeners() and report listener states by hand, so that time-outs and failures happen
 * exactly when wanted. Configuration, handlers and environment are set before makeServer(). Where
 * a test must act while a start is pending, it spawns server->start() on the network executor and
 * keeps a future. Events are collected as they arrive, and tests wait for them before judging the
 * list.
 */
#include "support/ReceiverServerFixture.h"

#include "protocol/pairing/PairingLink.h"
#include "support/LogCapture.h"

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include <algorithm>

namespace vantorel::servertest {
namespace {

using ListenerState = ReceiverListener::State;
using Listening = ReceiverEvent::Listening;
using Stopped = ReceiverEvent::Stopped;

std::size_t listeningCount(const EventLog& events) {
    return events.of<Listening>().size();
}

// Start is called three times and stop twice, yet the final list holds only two Listening and one
// Stopped. Comparing the whole list is what shows that the repeated calls raised nothing.
TEST_F(ServerTest, StartsOnceStopsOnceAndStartsAgain) {
    makeServer();
    const std::uint16_t port = start();
    EXPECT_NE(port, 0);
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(server->port(), port);
    // A second start of a running server returns the same port and raises nothing.
    EXPECT_EQ(start(), port);

    server->stop();
    EXPECT_FALSE(server->isRunning());
    EXPECT_EQ(server->port(), 0);
    server->stop();
    const std::uint16_t again = start();
    // The list is compared only once the second Listening has arrived, because an event may still
    // be under way when start() returns.
    ASSERT_TRUE(events.waitFor<Listening>(2));
    EXPECT_EQ(events.all(), (std::vector<ReceiverEvent>{Listening{port}, Stopped{}, Listening{again}}));
}

TEST_F(ServerTest, StartWhileAStartIsPendingFailsAndThePendingStartGoesOn) {
    useFakeListeners();
    makeServer();
    // The fixture's start() gives back a port and so has to wait for the end of the start.
    // Spawning leaves the test free to act in between.
    auto first = asio::co_spawn(network.executor(), server->start(), asio::use_future);
    // Once the listener exists, the first start has got far enough for the second call to find it
    // pending.
    const auto listener = waitForListener(0);
    const auto second = startError();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, ConnectionError::failed("start already in progress"));
    // The last argument is the port the fake claims to have bound, and the pending start must
    // return it.
    listener->report(ListenerState::ready, {}, 4321);
    // The bounded wait turns a start that hangs into a failed assertion; get() alone would block
    // for good.
    ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(first.get(), 4321);
    EXPECT_TRUE(events.waitFor<Listening>());
    EXPECT_EQ(listeningCount(events), 1u);
}

TEST_F(ServerTest, StartTimesOutWhenTheListenerNeverGetsReady) {
    useFakeListeners();
    configuration.startTimeout = 0.05;
    makeServer();
    EXPECT_EQ(startError(), ConnectionError::timeout());
    // Polled, because the listener may be cancelled a little after the error reaches the caller.
    EXPECT_TRUE(eventually([&] { return waitForListener(0)->cancelled.load(); }));
    EXPECT_FALSE(server->isRunning());
    // Readiness after the time-out belongs to a finished start.
    listeners()[0]->report(ListenerState::ready, {}, 4321);
    // That nothing happens can only be checked after a pause in which a wrongly accepted report
    // would have had its effect.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(server->isRunning());
    // A start that timed out raises neither Listening nor Stopped.
    EXPECT_TRUE(events.all().empty());
}

// Unlike a time-out, a stop during the start does raise Stopped, although no Listening came before
// it. The late ready report must not add one.
TEST_F(ServerTest, StopDuringAPendingStartEndsItWithClosed) {
    useFakeListeners();
    makeServer();
    auto pending = asio::co_spawn(network.executor(), server->start(), asio::use_future);
    const auto listener = waitForListener(0);
    server->stop();
    ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
    // get() rethrows what the coroutine ended with. The value is compared, not just the type,
    // because time-outs and failed starts are ConnectionErrors too.
    try {
        pending.get();
        ADD_FAILURE() << "the start succeeded";
    } catch (const ConnectionError& error) {
        EXPECT_EQ(error, ConnectionError::closed());
    }
    EXPECT_TRUE(eventually([&] { return listener->cancelled.load(); }));
    listener->report(ListenerState::ready, {}, 4321);
    ASSERT_TRUE(events.waitFor<Stopped>());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(events.all(), std::vector<ReceiverEvent>{Stopped{}});
    EXPECT_FALSE(server->isRunning());
}

// A reported failure leads to a second listener on port 0 only if the error concerns the port and
// a definite port was configured. With port 0 there is nothing wider to fall back to, and other
// errors end the start at once.
TEST_F(ServerTest, ListenerFailuresWhileStarting) {
    struct Case {
        const char* name;
        std::uint16_t configuredPort;
        std::error_code error;
        bool retriesOnAnyPort;
    } cases[] = {
        {"port taken", 5555, asio::error::address_in_use, true},
        {"port not permitted", 5555, asio::error::access_denied, true},
        {"any port taken", 0, asio::error::address_in_use, false},
        {"other failure", 5555, asio::error::no_buffer_space, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::LogCapture logs;
        // Clears the listeners of the previous round, so that indexes 0 and 1 below mean this
        // round's first listener and its retry.
        forgetListeners();
        useFakeListeners();
        configuration.port = c.configuredPort;
        makeServer();
        auto pending = asio::co_spawn(network.executor(), server->start(), asio::use_future);
        waitForListener(0)->report(ListenerState::failed, c.error);
        if (c.retriesOnAnyPort) {
            // The start is still pending here: the first listener's failure is answered with a new
            // listener, not with an error to the caller.
            const auto retry = waitForListener(1);
            EXPECT_EQ(retry->parameters.port, 0);
            retry->report(ListenerState::ready, {}, 6000);
            ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
            EXPECT_EQ(pending.get(), 6000);
            EXPECT_EQ(logs.messages("receiver"),
                      std::vector<std::string>{"port " + std::to_string(c.configuredPort) +
                                               " unavailable, using any port"});
        } else {
            ASSERT_EQ(pending.wait_for(5s), std::future_status::ready);
            EXPECT_THROW(pending.get(), ConnectionError);
            // One listener in all, so the failure was passed on without a retry.
            EXPECT_EQ(listeners().size(), 1u);
        }
        server->stop();
        // Ends the server while this round's log capture still exists.
        server.reset();
    }
}

// Here the factory throws instead of handing back a listener that fails later. Such a failure is
// retried whatever its error code: invalid_argument is no port error, yet port 5555 leads to the
// requests 5555 and 0. With port 0 configured there is a single request and the start fails.
TEST_F(ServerTest, AListenerThatCannotBeMadeIsTriedOnceMoreOnAnyPort) {
    for (const std::uint16_t configuredPort : {std::uint16_t(5555), std::uint16_t(0)}) {
        SCOPED_TRACE(configuredPort);
        testing::LogCapture logs;
        std::vector<std::uint16_t> asked;
        environment.listeners = [&](const ConnectionStrand& queue,
                                    const ReceiverListener::Parameters& parameters) {
            asked.push_back(parameters.port);
            // Only the first request fails, whichever port it names, so a retry on port 0
            // succeeds.
            if (asked.size() == 1) {
                throw std::system_error(asio::error::invalid_argument, "no listener");
            }
            auto listener = std::make_shared<FakeListener>(queue, parameters);
            // Ready is reported before the listener is handed over, so the start can finish
            // without another step by the test.
            listener->report(ListenerState::ready, {}, 7000);
            return listener;
        };
        configuration.port = configuredPort;
        makeServer();
        if (configuredPort != 0) {
            EXPECT_EQ(start(), 7000);
            EXPECT_EQ(asked, (std::vector<std::uint16_t>{5555, 0}));
        } else {
            const auto error = startError();
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), ConnectionError::Kind::failed);
            // The text of the thrown system_error must survive in the ConnectionError the caller
            // sees.
            EXPECT_NE(error->text().find("no listener"), std::string::npos);
            EXPECT_EQ(asked, std::vector<std::uint16_t>{0});
        }
        // This fallback is silent, unlike the one for a port that is taken.
        EXPECT_TRUE(logs.messages("receiver").empty());
        server->stop();
        // The factory refers to `asked` and the server may call it, so the server goes first.
        server.reset();
    }
}

TEST_F(ServerTest, AListenerFailureWhileRunningStopsTheServerWithItsText) {
    useFakeListeners();
    makeServer();
    auto pending = asio::co_spawn(network.executor(), server->start(), asio::use_future);
    const auto listener = waitForListener(0);
    listener->report(ListenerState::ready, {}, 4321);
    ASSERT_EQ(pending.get(), 4321);
    listener->report(ListenerState::failed, asio::error::network_down);
    ASSERT_TRUE(events.waitFor<Stopped>());
    // The wording depends on the platform, so the expected reason is computed from the same error
    // code.
    EXPECT_EQ(events.of<Stopped>()[0].reason, std::error_code(asio::error::network_down).message());
    EXPECT_FALSE(server->isRunning());
}

TEST_F(ServerTest, AnOccupiedPortFallsBackToAnyPortAndThePairingPayloadCarriesIt) {
    // Port 0 lets the system choose a free port. The acceptor keeps it taken until the test ends,
    // so the server's attempt to bind it must fail.
    tcp::acceptor occupier(clientIo, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    const std::uint16_t occupied = occupier.local_endpoint().port();
    configuration.port = occupied;
    testing::LogCapture logs;
    makeServer();
    const std::uint16_t port = start();
    EXPECT_NE(port, occupied);
    EXPECT_EQ(logs.messages("receiver"),
              std::vector<std::string>{"port " + std::to_string(occupied) + " unavailable, using any port"});
    // The payload has to name the port really bound; the configured one belongs to the occupier
    // and would lead a client to the wrong socket.
    EXPECT_EQ(server->makePairingPayload({"127.0.0.1"}, 300).payload.port, port);
    // And the server really listens there.
    auto client = connectFrom(clientIo, "127.0.0.1", serverEndpoint());
    EXPECT_TRUE(waitForConnection(0));
}

// On a socket that serves both families an IPv4 peer appears as ::ffff:127.0.0.2. The host and the
// remote address must be given in plain IPv4 form, or the same peer would have two spellings.
TEST_F(ServerTest, ListensOnBothFamiliesAndUnmapsIPv4Peers) {
    makeServer();
    start();
    auto v4 = connectFrom(clientIo, "127.0.0.2", serverEndpoint());
    auto v6 = connectFrom(clientIo, "::1", serverEndpoint("::1"));
    EXPECT_EQ(waitForConnection(0)->context.host, "127.0.0.2");
    EXPECT_EQ(waitForConnection(1)->context.host, "::1");
    EXPECT_EQ(connections()[0]->context.remote, *HostAddress::parse("127.0.0.2"));
}

TEST_F(ServerTest, LoopbackOnlyListensOn127001AndIPv6LoopbackAlone) {
    configuration.loopbackOnly = true;
    makeServer();
    start();
    auto v4 = connectFrom(clientIo, "127.0.0.1", serverEndpoint());
    auto v6 = connectFrom(clientIo, "::1", serverEndpoint("::1"));
    // Index 1 is the second connection, so this waits for both families.
    EXPECT_TRUE(waitForConnection(1));
    // Any other loopback address is not bound.
    EXPECT_THROW(connectFrom(clientIo, "127.0.0.1", serverEndpoint("127.0.0.2")), std::system_error);
}

TEST_F(ServerTest, PairingOffer) {
    // Trimming comes before cutting to 63 characters. Cutting first would count the two leading
    // spaces and leave only 61 of the letters.
    configuration.computerName = "  " + std::string(63, 'n') + " overflowing name";
    configuration.port = 0;
    testing::LogCapture logs;
    makeServer();
    std::vector<std::string> hosts;
    for (int i = 1; i <= 10; ++i) {
        hosts.push_back("192.168.1." + std::to_string(i));
    }
    const auto offer = server->makePairingPayload(hosts, 300);
    EXPECT_EQ(logs.messages("receiver"),
              std::vector<std::string>{"pairing code made while the receiver is not running"});
    // Neither a bound nor a configured port exists at this point, so the default port is offered.
    EXPECT_EQ(offer.payload.port, VantorelProtocol::defaultPort);
    // Ten hosts go in and the first eight are kept, in their order.
    EXPECT_EQ(offer.payload.hosts, std::vector<std::string>(hosts.begin(), hosts.begin() + 8));
    EXPECT_EQ(offer.payload.computerName, std::string(63, 'n'));
    EXPECT_EQ(offer.payload.computerKey, server->identity().publicKey());
    EXPECT_EQ(offer.payload.secret.size(), 32u);
    EXPECT_DOUBLE_EQ(offer.expiresAt, clocks.wallNow() + 300);
    EXPECT_EQ(server->activePairingSecret(), offer.payload.secret);
    EXPECT_TRUE(server->hasActivePairing());

    // A new offer replaces the old secret; the offer runs out at its expiry.
    const auto next = server->makePairingPayload({}, 300);
    EXPECT_NE(next.payload.secret, offer.payload.secret);
    EXPECT_FALSE(server->claimPairingSecret(offer.payload.secret));
    // This moves the clock exactly to the expiry, and the offer is already over at that instant.
    clocks.advance(300s);
    EXPECT_FALSE(server->hasActivePairing());
    EXPECT_FALSE(server->claimPairingSecret(next.payload.secret));

    // Claiming withdraws the offer: one approval attempt per link.
    const auto third = server->makePairingPayload({}, 300);
    EXPECT_TRUE(server->claimPairingSecret(third.payload.secret));
    EXPECT_FALSE(server->claimPairingSecret(third.payload.secret));
    EXPECT_FALSE(server->hasActivePairing());

    server->makePairingPayload({}, 300);
    server->cancelPairing();
    EXPECT_FALSE(server->hasActivePairing());
    EXPECT_EQ(server->activePairingSecret(), std::nullopt);

    // Running: the bound port, and no complaint.
    const std::uint16_t port = start();
    EXPECT_EQ(server->makePairingPayload({}, 300).payload.port, port);
    // Four offers were made before the start and logged one message each; the one made while
    // running added none.
    EXPECT_EQ(logs.messages("receiver").size(), 4u);
}

TEST_F(ServerTest, AdvertisesTheServiceWhileRunning) {
    auto advertiser = std::make_shared<RecordingAdvertiser>();
    environment.advertiser = advertiser;
    configuration.advertise = true;
    // 60 bytes, then a 4-byte character that would not fit into 63.
    configuration.serviceName = std::string(60, 'a') + "\U0001F600";
    makeServer();
    const std::uint16_t port = start();
    // The publication may come after start() has returned, so it is polled for.
    ASSERT_TRUE(eventually([&] { return advertiser->publications().size() == 1; }));
    // This is a copy, but its `withdrawn` is shared with the advertiser's record. The change made
    // by stop() can therefore be read through it below.
    const auto publication = advertiser->publications()[0];
    EXPECT_EQ(publication.service,
              (ServiceAdvertiser::Service{std::string(60, 'a'),
                                          "_zozazodo._tcp",
                                          port,
                                          {{"v", "1"}, {"id", server->identity().computerId()}},
                                          false}));
    EXPECT_FALSE(*publication.withdrawn);
    server->stop();
    // Checked without waiting: the service must be withdrawn by the time stop() returns.
    EXPECT_TRUE(*publication.withdrawn);

    // A failure after the stop is not reported.
    publication.onFailure({false, "gone"});
    start();
    ASSERT_TRUE(eventually([&] { return advertiser->publications().size() == 2; }));
    advertiser->publications()[1].onFailure({true, "denied"});
    ASSERT_TRUE(events.waitFor<ReceiverEvent::AdvertisingFailed>());
    // The list holds the second failure alone, which also proves that "gone" was dropped.
    EXPECT_EQ(events.of<ReceiverEvent::AdvertisingFailed>(),
              (std::vector<ReceiverEvent::AdvertisingFailed>{{true, "denied"}}));
}

TEST_F(ServerTest, AdvertisingFailureNeverFailsTheStart) {
    struct Case {
        const char* name;
        bool withAdvertiser;
        bool advertise;
        std::size_t failures;
    } cases[] = {
        {"publication fails", true, true, 1},
        {"no advertiser", false, true, 1},
        {"advertising off", true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh log for each round, so the failure count starts at zero. The handler refers to
        // it, which is why the server is reset before the round ends.
        EventLog log;
        handlers.event = [&log](const ReceiverEvent& event) { log.add(event); };
        auto advertiser = std::make_shared<RecordingAdvertiser>();
        advertiser->failWith = ServiceAdvertiser::Failure{false, "no daemon"};
        environment.advertiser = c.withAdvertiser ? advertiser : nullptr;
        configuration.advertise = c.advertise;
        makeServer();
        EXPECT_NE(start(), 0);
        EXPECT_TRUE(server->isRunning());
        server->stop();
        // Events arrive in order, so a failure raised before the stop has been logged once Stopped
        // is there. Only then does a count of zero mean anything.
        ASSERT_TRUE(log.waitFor<Stopped>());
        EXPECT_EQ(log.of<ReceiverEvent::AdvertisingFailed>().size(), c.failures);
        // An attempt that fails is recorded too; without an advertiser, or with advertising off,
        // no attempt is made.
        EXPECT_EQ(advertiser->publications().size(), c.withAdvertiser && c.advertise ? 1u : 0u);
        server.reset();
    }
}

TEST_F(ServerTest, EventsArriveInOrderOneAtATime) {
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    std::vector<int> order;
    std::mutex lock;
    handlers.event = [&](const ReceiverEvent& event) {
        // fetch_add returns the value before the addition. Anything but 0 means another call of
        // the handler has not finished.
        if (inside.fetch_add(1) != 0) {
            overlapped = true;
        }
        // Keeps the handler busy for a while, so that overlapping calls would really meet.
        std::this_thread::sleep_for(1ms);
        // Other events can reach this handler too, and only Refused carries a number in its
        // reason.
        if (const auto* refused = event.as<ReceiverEvent::Refused>()) {
            std::lock_guard guard(lock);
            order.push_back(std::stoi(refused->reason));
        }
        inside.fetch_sub(1);
    };
    makeServer();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 25; ++i) {
                // The number holds both thread and position: thread 2 at step 7 sends 207, and 207
                // / 100 gives back 2.
                server->emit(ReceiverEvent::Refused{"h", std::to_string(t * 100 + i)});
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(lock);
        return order.size() == 100;
    }));
    EXPECT_FALSE(overlapped);
    // Each thread's events keep their order.
    for (int t = 0; t < 4; ++t) {
        std::vector<int> mine;
        std::copy_if(order.begin(), order.end(), std::back_inserter(mine),
                     [t](int v) { return v / 100 == t; });
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end()));
    }
}

} // namespace
} // namespace vantorel::servertest
