/*
 * Exercises how a receiver server decides which connections to keep, evict, refuse or turn into
 * sessions, and what it remembers about sources and devices. Tests set limits in the
 * configuration, start the server, and then bring in peers either through real loopback sockets or
 * through a scripted listener that can claim any address. The server's decisions are read back
 * from the calls recorded by fake connections, from emitted events and from the active task count.
 * Time comes from a test clock, so windows and refills move only when a test advances it.
 */
#include "support/ReceiverServerFixture.h"

#include "protocol/wire/VantorelProtocol.h"

#include <gtest/gtest.h>

#include <set>

namespace vantorel::servertest {
namespace {

using Refused = ReceiverEvent::Refused;
using Outcome = ReceiverHost::SessionAdmission::Outcome;

// Ties the two views of a connection together by index: connections()[i] is the server's side and
// clients_[i] the peer's socket. The pairing holds as long as clients come in through connect(),
// one at a time.
class AdmissionTest : public ServerTest {
  protected:
    // One client per call, kept open until the test ends.
    std::shared_ptr<FakeConnection> connect(const std::string& source) {
        // The size is taken before connecting, so it is the index the new connection will get.
        // Waiting until that connection runs fixes the arrival order, which the tests for evicting
        // the oldest depend on.
        const std::size_t index = connections().size();
        clients_.push_back(connectFrom(clientIo, source, serverEndpoint()));
        auto connection = waitForConnection(index);
        EXPECT_TRUE(eventually([&] { return connection->running.load(); })) << source;
        return connection;
    }
    tcp::socket& client(std::size_t index) { return clients_.at(index); }

    // The connection's own view of being ended by the server, and the peer's.
    bool evicted(std::size_t index) {
        // The recorded call is awaited first, and the socket is checked only if it came. Both are
        // needed: the server must have asked for the eviction and the peer must see the close.
        return eventually([&] { return connections()[index]->wasCalled("evicted"); }) &&
               closedByPeer(client(index));
    }
    // Looks once and does not wait, so it proves something only after an awaited step, such as
    // evicted() or connect(), has given the server time to act.
    bool untouched(std::size_t index) { return connections()[index]->calls().empty(); }

    // A peer the test cannot really connect from, handed over by a scripted listener.
    std::shared_ptr<PeerTransport> arrive(const std::string& address) {
        auto transport = std::make_shared<PeerTransport>(
            network.executor(), tcp::endpoint(asio::ip::make_address(address), 50000));
        waitForListener(0)->deliver(transport);
        return transport;
    }
    void startWithFakeListener() {
        useFakeListeners();
        makeServer();
        // The start runs on the network executor while the test thread plays the listener. The
        // future is read only after the ready report, whose port 4000 is what the start must
        // return.
        auto pending = asio::co_spawn(network.executor(), server->start(), asio::use_future);
        waitForListener(0)->report(ReceiverListener::State::ready, {}, 4000);
        ASSERT_EQ(pending.get(), 4000);
    }

    // Holds the sockets open for the length of the test, because destroying one would close it and
    // end its connection from the peer's side.
    std::vector<tcp::socket> clients_;
};

TEST_F(AdmissionTest, PerSourceLimitEvictsTheOldestNotAwaitingApproval) {
    configuration.maxPendingPerSource = 2;
    makeServer();
    start();
    const auto first = connect("127.0.0.2");
    connect("127.0.0.2");
    // Connection 0 is the oldest, but awaiting approval protects it, so the third arrival pushes
    // out connection 1 instead.
    server->markPendingInApproval(*first);
    connect("127.0.0.2");
    EXPECT_TRUE(evicted(1));
    EXPECT_TRUE(untouched(0));
    EXPECT_TRUE(untouched(2));
    // Another source has its own allowance.
    connect("127.0.0.3");
    connect("127.0.0.3");
    EXPECT_TRUE(untouched(3) && untouched(4));
    // When every candidate awaits approval, the oldest approval gives way.
    server->markPendingInApproval(*connections()[2]);
    connect("127.0.0.2");
    EXPECT_TRUE(evicted(0));
    EXPECT_TRUE(untouched(2) && untouched(5));
    // Two evictions have happened by now, and neither produced an event.
    EXPECT_TRUE(events.all().size() == 1); // listening only
}

TEST_F(AdmissionTest, GlobalLimitEvictsTheOldestAcrossSources) {
    configuration.maxPendingConnections = 3;
    makeServer();
    start();
    // Three different sources fill the global limit of 3 with one connection each, so the
    // per-source limit cannot be what evicts connection 0 when the fourth arrives.
    for (const char* source : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        connect(source);
    }
    EXPECT_TRUE(untouched(0));
    connect("127.0.0.5");
    EXPECT_TRUE(evicted(0));
    EXPECT_TRUE(untouched(1) && untouched(2) && untouched(3));
}

// Each case keeps the other limit at 8, so only the limit under test can evict. With a limit of 1
// the second connection pushes out the first.
TEST_F(AdmissionTest, LimitsOfZeroOrLessActAsOne) {
    struct Case {
        const char* name;
        std::int64_t perSource;
        std::int64_t global;
        const char* secondSource;
    } cases[] = {
        {"per source 0", 0, 8, "127.0.0.2"},
        {"global -1", 8, -1, "127.0.0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        configuration.maxPendingPerSource = c.perSource;
        configuration.maxPendingConnections = c.global;
        makeServer();
        start();
        // connections() keeps growing across the servers made in this test, so each round counts
        // its indexes from the current size.
        const std::size_t base = connections().size();
        connect("127.0.0.2");
        connect(c.secondSource);
        EXPECT_TRUE(evicted(base));
        EXPECT_TRUE(untouched(base + 1));
        server->stop();
        server.reset();
    }

    // Both pending limits go back to 8 so that two connections can wait side by side. A session
    // limit of 0 then admits the first and turns the second away.
    configuration.maxPendingPerSource = 8;
    configuration.maxPendingConnections = 8;
    configuration.maxSessions = 0;
    makeServer();
    start();
    const std::size_t base = connections().size();
    connect("127.0.0.2");
    connect("127.0.0.3");
    EXPECT_EQ(server->admitSession(*connections()[base], "aaaaaaaaaaaaaaaa").outcome, Outcome::admitted);
    EXPECT_EQ(server->admitSession(*connections()[base + 1], "bbbbbbbbbbbbbbbb").outcome,
              Outcome::tooManySessions);
}

TEST_F(AdmissionTest, ASourceWithTooManyFailuresIsThrottledUntilItsWindowRunsOut) {
    configuration.maxFailuresPerMinute = 5;
    configuration.throttleWindow = 60;
    makeServer();
    start();
    // Four failures stay below the limit of 5, so the source can still connect. The fifth,
    // recorded one second later, reaches the limit.
    for (int i = 0; i < 4; ++i) {
        server->recordHandshakeFailure("127.0.0.2");
    }
    connect("127.0.0.2");
    clocks.advance(1s);
    server->recordHandshakeFailure("127.0.0.2");

    // Connects without connect(), which would wait for the connection to run, and a refused one
    // never does.
    clients_.push_back(connectFrom(clientIo, "127.0.0.2", serverEndpoint()));
    ASSERT_TRUE(events.waitFor<Refused>());
    EXPECT_EQ(events.of<Refused>()[0], (Refused{"127.0.0.2", "throttled"}));
    EXPECT_TRUE(closedByPeer(clients_.back()));
    // Built, refused before it was registered: no task ran.
    EXPECT_EQ(server->activeTasks(), 1);

    connect("127.0.0.3");
    // 60 s after the window's first failure the source is free again.
    clocks.advance(59s);
    connect("127.0.0.2");
    // Still the one refusal from before, so the source's latest connection was let in.
    EXPECT_EQ(events.of<Refused>().size(), 1u);

    // A limit of 0 acts as 1: the first failure throttles.
    server->updateConfiguration([](ReceiverConfiguration& c) { c.maxFailuresPerMinute = 0; });
    server->recordHandshakeFailure("127.0.0.4");
    clients_.push_back(connectFrom(clientIo, "127.0.0.4", serverEndpoint()));
    ASSERT_TRUE(events.waitFor<Refused>(2));
    EXPECT_EQ(events.of<Refused>()[1], (Refused{"127.0.0.4", "throttled"}));
}

// Runs peers with chosen addresses through the local check and the choice of source key. A refused
// case expects the event and a cancelled transport; an accepted one expects the right host and
// source in the connection's context.
TEST_F(AdmissionTest, PeersThatAreNotLocal) {
    struct Case {
        const char* name;
        const char* peer;
        bool acceptOnlyLocalPeers;
        std::vector<LocalInterface> interfaces;
        // Empty: refused "not local".
        std::string source;
    } cases[] = {
        {"public peer", "203.0.113.5", true, {}, ""},
        {"mapped public peer", "::ffff:203.0.113.5", true, {}, ""},
        {"on an interface's subnet",
         "203.0.113.5",
         true,
         {{"eth0", *HostAddress::parse("203.0.113.1"), *HostAddress::parse("255.255.255.0")}},
         "203.0.113.5"},
        {"global IPv6 peer allowed", "2001:db8:1:2::5", false, {}, "2001:0db8:0001:0002::/64"},
        {"global IPv6 peer on the subnet",
         "2001:db8:1:2::5",
         true,
         {{"eth0", *HostAddress::parse("2001:db8:1:2::1%eth0"),
           *HostAddress::parse("ffff:ffff:ffff:ffff::")}},
         "2001:db8:1:2::5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler holds this log by reference and the log dies with the iteration, so the
        // round must not end before the server has sent its last event.
        EventLog log;
        handlers.event = [&log](const ReceiverEvent& event) { log.add(event); };
        // startWithFakeListener() talks to listener 0, which must be this round's and not the one
        // left by the previous round.
        forgetListeners();
        configuration.acceptOnlyLocalPeers = c.acceptOnlyLocalPeers;
        environment.interfaces = [interfaces = c.interfaces] { return interfaces; };
        startWithFakeListener();
        const std::size_t made = connections().size();
        const auto transport = arrive(c.peer);
        const std::string host = HostAddress::parse(c.peer)->unmapped().description();
        if (c.source.empty()) {
            ASSERT_TRUE(log.waitFor<Refused>());
            EXPECT_EQ(log.of<Refused>()[0], (Refused{host, "not local"}));
            EXPECT_TRUE(eventually([&] { return transport->cancelled.load(); }));
            // A peer that is not local is refused before a connection is built for it, unlike a
            // throttled one.
            EXPECT_EQ(connections().size(), made);
        } else {
            const auto connection = waitForConnection(made);
            EXPECT_EQ(connection->context.host, host);
            EXPECT_EQ(connection->context.source, c.source);
            EXPECT_TRUE(eventually([&] { return server->activeTasks() == 1; }));
        }
        server->stop();
        EXPECT_TRUE(eventually([&] { return server->activeTasks() == 0; }));
        // The stop is the last event this log hears.
        ASSERT_TRUE(log.waitFor<ReceiverEvent::Stopped>());
        server.reset();
    }
}

TEST_F(AdmissionTest, AllAddressesOfARemoteIPv6NetworkShareOneSource) {
    configuration.acceptOnlyLocalPeers = false;
    configuration.maxPendingPerSource = 1;
    startWithFakeListener();
    arrive("2001:db8:1:2::5");
    const auto first = waitForConnection(0);
    // A connection can be seen before it is registered. Waiting for its task makes sure that it
    // counts as pending when the second peer arrives.
    EXPECT_TRUE(eventually([&] { return server->activeTasks() == 1; }));
    arrive("2001:db8:1:2::6");
    waitForConnection(1);
    // Addresses ::5 and ::6 lie in the same /64, so a per-source limit of 1 makes the second evict
    // the first. There is no client socket here, so only the recorded call is checked.
    EXPECT_TRUE(eventually([&] { return first->wasCalled("evicted"); }));
}

TEST_F(AdmissionTest, APeerWithoutAnAddressIsClosedWithoutAnEvent) {
    startWithFakeListener();
    auto transport = std::make_shared<PeerTransport>(network.executor(), std::nullopt);
    listeners()[0]->deliver(transport);
    EXPECT_TRUE(eventually([&] { return transport->cancelled.load(); }));
    // The absence of an event cannot be awaited, so a short pause gives a stray one time to show
    // up before the count.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(connections().empty());
    EXPECT_EQ(events.all().size(), 1u); // listening
}

TEST_F(AdmissionTest, AConnectionOfAnEarlierRunIsClosedWithoutAnEvent) {
    startWithFakeListener();
    server->stop();
    auto transport = std::make_shared<PeerTransport>(
        network.executor(), tcp::endpoint(asio::ip::make_address("127.0.0.2"), 5000));
    listeners()[0]->deliver(transport, true);
    EXPECT_TRUE(eventually([&] { return transport->cancelled.load(); }));
    ASSERT_TRUE(events.waitFor<ReceiverEvent::Stopped>());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(events.all().size(), 2u); // listening, stopped
    EXPECT_EQ(server->activeTasks(), 0);
}

TEST_F(AdmissionTest, OneSessionPerDeviceAndTheSessionLimit) {
    configuration.maxSessions = 2;
    makeServer();
    start();
    const auto a = connect("127.0.0.2");
    const auto b = connect("127.0.0.3");
    const auto c = connect("127.0.0.4");
    EXPECT_EQ(server->admitSession(*a, "device-1").outcome, Outcome::admitted);
    EXPECT_EQ(server->admitSession(*b, "device-2").outcome, Outcome::admitted);
    EXPECT_EQ(server->connectedDeviceIds(), (std::set<std::string>{"device-1", "device-2"}));
    // Full for a third device, not for a reconnecting one: it takes the old session's place.
    EXPECT_EQ(server->admitSession(*c, "device-3").outcome, Outcome::tooManySessions);
    // Device-1 already has a session, so the count stays at 2 and the limit does not apply. The
    // result hands back the connection that lost its place.
    const auto replacing = server->admitSession(*c, "device-1");
    EXPECT_EQ(replacing.outcome, Outcome::admittedReplacing);
    EXPECT_EQ(replacing.replaced, a);
    EXPECT_EQ(server->connectedDeviceIds(), (std::set<std::string>{"device-1", "device-2"}));
    // The same connection admitted again replaces nothing.
    EXPECT_EQ(server->admitSession(*c, "device-1").outcome, Outcome::admitted);

    // A session's connection left the pending list: it is no eviction candidate any more.
    server->updateConfiguration(
        [](ReceiverConfiguration& configuration) { configuration.maxPendingPerSource = 1; });
    // Comes from the same source as c under a per-source limit of 1. Were c still pending, this
    // arrival would evict it.
    connect("127.0.0.4");
    EXPECT_TRUE(untouched(2));

    server->stop();
    EXPECT_EQ(server->admitSession(*a, "device-1").outcome, Outcome::notAdmitted);
    EXPECT_TRUE(server->connectedDeviceIds().empty());
}

TEST_F(AdmissionTest, AFinishedConnectionIsForgotten) {
    makeServer();
    start();
    const auto connection = connect("127.0.0.2");
    EXPECT_EQ(server->admitSession(*connection, "device-1").outcome, Outcome::admitted);
    client(0).close();
    EXPECT_TRUE(eventually([&] { return server->activeTasks() == 0; }));
    // The peer closed by itself, so the server only notes the finished run and sends neither an
    // eviction nor a shutdown.
    EXPECT_EQ(connection->calls(), std::vector<std::string>{"finishRun"});
    EXPECT_TRUE(server->connectedDeviceIds().empty());
    EXPECT_EQ(server->admitSession(*connection, "device-1").outcome, Outcome::notAdmitted);
}

TEST_F(AdmissionTest, StopEndsEveryConnectionAndWaitsForNothing) {
    makeServer();
    start();
    connect("127.0.0.2");
    connect("127.0.0.3");
    // One connection is a session and the other is still pending, so the stop has to reach both
    // kinds.
    server->admitSession(*connections()[1], "device-1");
    server->stop();
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(eventually([&] { return connections()[i]->wasCalled("shutdown"); }));
        EXPECT_TRUE(closedByPeer(client(i)));
    }
    // stop() returns before the connections have ended, so their tasks are awaited here.
    EXPECT_TRUE(eventually([&] { return server->activeTasks() == 0; }));
    EXPECT_TRUE(server->connectedDeviceIds().empty());
}

TEST_F(AdmissionTest, StateBroadcastAndDeviceRemovalReachTheRightConnections) {
    makeServer();
    start();
    const Bytes key(32, 7);
    const Bytes otherKey(32, 8);
    const auto pendingOfDevice = connect("127.0.0.2");
    const auto sessionOfDevice = connect("127.0.0.3");
    const auto otherSession = connect("127.0.0.4");
    const auto stranger = connect("127.0.0.5");
    // A pending connection has no device id yet, so the noted key is the only thing that lets
    // removeDevice() find it. Sessions are found through the id made from the key.
    server->notePendingRemoteStatic(*pendingOfDevice, key);
    server->notePendingRemoteStatic(*stranger, otherKey);
    server->admitSession(*sessionOfDevice, keyId(key));
    server->admitSession(*otherSession, keyId(otherKey));

    server->broadcastState();
    EXPECT_EQ(sessionOfDevice->calls(), std::vector<std::string>{"state"});
    EXPECT_EQ(otherSession->calls(), std::vector<std::string>{"state"});
    EXPECT_TRUE(pendingOfDevice->calls().empty());

    // No connection has key 9, so this removal must reach nobody. The exact call lists below would
    // show an extra call.
    server->removeDevice(Bytes(32, 9), ByeReason::removed);
    server->removeDevice(key, ByeReason::removed);
    // Each removal ends its connection, which then finishes on its own time.
    const auto asked = [](const FakeConnection& connection) {
        auto calls = connection.calls();
        std::erase(calls, "finishRun");
        return calls;
    };
    EXPECT_EQ(asked(*pendingOfDevice), std::vector<std::string>{"removed:removed"});
    EXPECT_EQ(asked(*sessionOfDevice), (std::vector<std::string>{"state", "removed:removed"}));
    EXPECT_EQ(otherSession->calls(), std::vector<std::string>{"state"});
    EXPECT_TRUE(stranger->calls().empty());
}

TEST_F(AdmissionTest, EachConnectionGetsAFullPingBudget) {
    configuration.heartbeatInterval = 10;
    makeServer();
    start();
    const auto connection = connect("127.0.0.2");
    // The bucket starts full at 5 tokens, stamped with the current test time. A refill of 0.4 per
    // second gives back 4 tokens over 10 seconds.
    EXPECT_DOUBLE_EQ(connection->context.pings.bucket.tokens, 5.0);
    EXPECT_EQ(connection->context.pings.bucket.updatedAt, clocks.continuousNow());
    EXPECT_DOUBLE_EQ(connection->context.pings.refillPerSecond, 0.4);
    EXPECT_EQ(connection->context.server.get(), server.get());
}

TEST_F(AdmissionTest, ScanRateBucketsPerDevice) {
    configuration.rateBurst = 2;
    configuration.rateRefillPerSecond = 1;
    makeServer();
    EXPECT_TRUE(server->takeScanToken("a").allowed);
    EXPECT_TRUE(server->takeScanToken("a").allowed);
    const auto refused = server->takeScanToken("a");
    EXPECT_FALSE(refused.allowed);
    // The bucket is empty and the clock has not moved, so one whole token is missing, which takes
    // 1 s at one token per second.
    EXPECT_DOUBLE_EQ(refused.retryAfter, 1.0);
    EXPECT_TRUE(server->takeScanToken("b").allowed);
    clocks.advance(1s);
    EXPECT_TRUE(server->takeScanToken("a").allowed);

    // Zero does not act as one here, as it does for the admission limits: device a has just used
    // its last token and the clock stands still, yet five more calls pass.
    server->updateConfiguration([](ReceiverConfiguration& c) {
        c.rateBurst = 0;
        c.rateRefillPerSecond = 0;
    });
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(server->takeScanToken("a").allowed);
    }
}

// A name counts as taken only if its device was observed by this server, is stored and not
// removed, and has a key other than the asking one.
TEST_F(AdmissionTest, NameAlreadyPairedLooksAtOtherLiveDevicesSeenHere) {
    const auto device = [](std::uint8_t key, std::string name, bool removed) {
        TrustedDevice d;
        d.name = std::move(name);
        d.publicKey = Bytes(32, key);
        d.deviceKey = Bytes(32, 0);
        if (removed) {
            d.removedAt = 1.0;
        }
        return d;
    };
    const std::vector<TrustedDevice> stored{device(1, "Straße Phone", false), device(2, "Gone", true),
                                            device(3, "Unseen", false)};
    handlers.trustedDevice = [stored](std::span<const std::uint8_t> key) -> std::optional<TrustedDevice> {
        for (const TrustedDevice& d : stored) {
            if (std::ranges::equal(d.publicKey, key)) {
                return d;
            }
        }
        return std::nullopt;
    };
    makeServer();
    server->observeDeviceKey(Bytes(32, 1));
    server->observeDeviceKey(Bytes(32, 2));
    // Key 4 was seen but has no stored record, so the lookup returns nothing for it and the name
    // check has to pass over it.
    server->observeDeviceKey(Bytes(32, 4));
    struct Case {
        std::string name;
        std::uint8_t askingKey;
        bool paired;
    } cases[] = {
        {"STRASSE PHONE", 9, true}, {"straße phone", 9, true}, {"Straße Phone", 1, false},
        {"Gone", 9, false},         {"Unseen", 9, false},      {"Other", 9, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(server->nameAlreadyPaired(c.name, Bytes(32, c.askingKey)), c.paired) << c.name;
    }
}

} // namespace
} // namespace vantorel::servertest
