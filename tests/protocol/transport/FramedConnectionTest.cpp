/*
 * Checks how a FramedConnection starts, carries length-prefixed frames, times out, finishes and
 * closes, and how failures turn into ConnectionError values. Some tests use real loopback sockets,
 * with either a second connection or a raw socket as the peer; others use a ScriptedTransport
 * whose states and write results the test dictates. The connection tests hand run a coroutine on
 * the fixture's io_context, and co_spawned helpers advance there while that coroutine is
 * suspended. Hence the short sleeps, which let a helper reach its waiting point, and the loops
 * that poll a captured optional until a completion has filled it in.
 */
#include "support/LoopbackSupport.h"

#include "protocol/crypto/NoiseError.h"
#include "protocol/transport/ConnectionError.h"
#include "protocol/transport/Frame.h"
#include "protocol/transport/FramedConnection.h"
#include "protocol/wire/WireCoding.h"

#include <asio/ip/v6_only.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <limits>
#include <system_error>

namespace vantorel {
namespace {

using namespace looptest;
using TransportState = ConnectionTransport::State;

const std::vector<asio::ip::address> loopbacks = {ipv4Loopback, ipv6Loopback};

// Takes the error by value under its concrete type, so the exception_ptr holds exactly that class.
// Through a reference to a base class the copy would be sliced, and ConnectionError::from could no
// longer tell the kinds apart.
std::exception_ptr thrown(auto error) {
    return std::make_exception_ptr(error);
}

// An empty text must not make two different cases equal, which is why failed("") is compared with
// closed().
TEST(ConnectionError, EqualityComparesCaseAndText) {
    EXPECT_EQ(ConnectionError::failed("a"), ConnectionError::failed("a"));
    EXPECT_NE(ConnectionError::failed("a"), ConnectionError::failed("b"));
    EXPECT_NE(ConnectionError::failed(""), ConnectionError::closed());
    EXPECT_EQ(ConnectionError::timeout(), ConnectionError::timeout());
    EXPECT_NE(ConnectionError::timeout(), ConnectionError::closed());
}

// A WireCodingError goes two ways: a missing key means the peer sent something bad and becomes a
// protocol violation, while an invalid value arose on this side and keeps its text as a failure.
// The cancellation case matters because std::system_error derives from std::runtime_error: a
// mapping that tried the general type first would report failed with a text instead of closed.
TEST(ConnectionError, FromMapsEveryKindOfFailure) {
    const struct {
        const char* name;
        std::exception_ptr error;
        ConnectionError expected;
    } cases[] = {
        {"itself", thrown(ConnectionError::declined()), ConnectionError::declined()},
        {"noise", thrown(NoiseError(NoiseError::Kind::decryptFailed)), ConnectionError::protocolViolation()},
        {"frame", thrown(FrameError::frameTooLarge(70000)), ConnectionError::protocolViolation()},
        {"decoding", thrown(WireCodingError(WireCodingError::Kind::keyNotFound, "no key")),
         ConnectionError::protocolViolation()},
        {"encoding", thrown(WireCodingError(WireCodingError::Kind::invalidValue, "cannot write")),
         ConnectionError::failed("cannot write")},
        {"cancellation", thrown(std::system_error(asio::error::operation_aborted)),
         ConnectionError::closed()},
        {"system", thrown(std::system_error(make_error_code(std::errc::connection_refused))),
         ConnectionError::failed(make_error_code(std::errc::connection_refused).message())},
        {"other", thrown(std::runtime_error("boom")), ConnectionError::failed("boom")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ConnectionError::from(c.error), c.expected);
    }
}

class FramedConnectionTest : public ::testing::Test {
  protected:
    // As a fixture member it outlives the locals of a test body, so connections and transports
    // bound to its executor are destroyed before it. Tests that loop over cases call run on this
    // same context once per case.
    asio::io_context io;

    // Shared ownership lets a test keep its own handle for reporting states and reading counters
    // after the connection has been given the transport.
    std::shared_ptr<ScriptedTransport> scripted() {
        return std::make_shared<ScriptedTransport>(io.get_executor());
    }
};

TEST_F(FramedConnectionTest, BothEndsStartAndExchangeFramesOverLoopback) {
    for (const auto& address : loopbacks) {
        SCOPED_TRACE(address.to_string());
        run(io, [&]() -> asio::awaitable<void> {
            auto [client, server] = co_await connectedPair(address);
            co_await client->send(bytesOf("ping"));
            EXPECT_EQ(co_await server->receiveFrame(), bytesOf("ping"));
            // A frame without payload is legal: it arrives as an empty Bytes value and must not be
            // mistaken for the end of the stream.
            co_await server->send(Bytes{});
            EXPECT_EQ(co_await client->receiveFrame(), Bytes{});

            // 2048 is the limit a connection has before anyone calls setFrameLimit; the tests that
            // send larger frames raise it on the receiving end first.
            EXPECT_EQ(client->frameLimit(), 2048);
            const auto host = HostAddress::parse(address.to_string());
            EXPECT_EQ(client->remoteAddress(), host);
            EXPECT_EQ(server->localAddress(), host);
            EXPECT_EQ(server->remoteAddress(), host);
            EXPECT_EQ(client->remoteHostText(), address.to_string());
            client->close(ConnectionError::closed(), true);
            server->close(ConnectionError::closed(), true);
        }());
    }
}

// An IPv4 client that reaches a dual-stack IPv6 listener shows up on the accepted socket as
// ::ffff:127.0.0.1. The connection has to strip that mapping, or the same host would have two
// names depending on how the listener was opened.
TEST_F(FramedConnectionTest, MappedIPv4PeerIsNamedByItsIPv4Address) {
    run(io, [&]() -> asio::awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        tcp::acceptor acceptor(executor, tcp::v6());
        // Has to be set before bind. With the option on, the IPv6 socket would not take the IPv4
        // client at all.
        acceptor.set_option(asio::ip::v6_only(false));
        // Port 0 lets the system choose a free port, which is read back through local_endpoint for
        // the client.
        acceptor.bind(tcp::endpoint(asio::ip::address_v6::any(), 0));
        acceptor.listen();
        auto client = FramedConnection::make(
            executor, tcp::endpoint(ipv4Loopback, acceptor.local_endpoint().port()), false);
        // This can finish before async_accept is called, because the system completes the TCP
        // handshake for a listening socket and queues the connection.
        co_await client->start(2s);
        tcp::socket accepted = co_await acceptor.async_accept(asio::use_awaitable);
        auto server = FramedConnection::make(std::move(accepted));
        co_await server->start(2s);
        EXPECT_EQ(server->remoteHostText(), "127.0.0.1");
        EXPECT_EQ(server->remoteAddress(), HostAddress::parse("127.0.0.1"));
        client->close(ConnectionError::closed(), true);
        server->close(ConnectionError::closed(), true);
    }());
}

TEST_F(FramedConnectionTest, AcceptedSocketGetsNoDelayAndKeepAlive) {
    run(io, [&]() -> asio::awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        tcp::acceptor acceptor(executor, tcp::endpoint(ipv4Loopback, 0));
        tcp::socket client(executor);
        co_await client.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
        tcp::socket accepted = co_await acceptor.async_accept(asio::use_awaitable);
        // The duplicate shares the socket, so it shows the options set through the connection.
        const int observer = ::dup(accepted.native_handle());
        // The move leaves accepted without a handle, so the duplicate has to be taken before this
        // line.
        auto connection = FramedConnection::make(std::move(accepted));
        co_await connection->start(2s);
        // The value starts at -1, so a getsockopt call that fails cannot pass for one of the
        // expected settings.
        const auto option = [&](int level, int name) {
            int value = -1;
            socklen_t length = sizeof value;
            EXPECT_EQ(::getsockopt(observer, level, name, &value, &length), 0);
            return value;
        };
        EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1);
        EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
        // Together the three values bound how long a vanished peer goes unnoticed on an idle
        // connection: the first probe after 15 seconds, then 3 probes 5 seconds apart, so about 15
        // + 3 * 5 = 30 seconds.
        EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 15);
        EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
        EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
        ::close(observer);
        connection->close(ConnectionError::closed(), true);
    }());
}

TEST_F(FramedConnectionTest, StartRefusals) {
    run(io, [&]() -> asio::awaitable<void> {
        auto [client, server] = co_await connectedPair(ipv4Loopback);
        // connectedPair hands over connections that have already been started, so this is a second
        // start. The exchange after it shows that the refusal leaves the connection usable.
        EXPECT_EQ(co_await errorOf(client->start(1s)), ConnectionError::failed("already started"));
        co_await client->send(bytesOf("still fine"));
        EXPECT_EQ(co_await server->receiveFrame(), bytesOf("still fine"));

        server->close(ConnectionError::timeout(), false);
        // The server was started and then closed, so both refusals could apply. The error it was
        // closed with takes precedence over "already started".
        EXPECT_EQ(co_await errorOf(server->start(1s)), ConnectionError::timeout());
        client->close(ConnectionError::closed(), true);
    }());
}

TEST_F(FramedConnectionTest, RefusedConnectionFailsWithTheSystemDescription) {
    run(io, [&]() -> asio::awaitable<void> {
        const auto executor = co_await asio::this_coro::executor;
        // The acceptor lives only inside the block. Once it is gone, its port has no listener and
        // a connection attempt is refused at once instead of running into the time-out.
        tcp::endpoint unused;
        {
            tcp::acceptor acceptor(executor, tcp::endpoint(ipv4Loopback, 0));
            unused = acceptor.local_endpoint();
        }
        auto connection = FramedConnection::make(executor, unused, true);
        EXPECT_EQ(co_await errorOf(connection->start(2s)),
                  ConnectionError::failed(make_error_code(std::errc::connection_refused).message()));
    }());
}

TEST_F(FramedConnectionTest, SecondStartWhileStartingIsRefusedAndTheFirstCarriesOn) {
    auto transport = scripted();
    auto connection = FramedConnection::make(transport);
    run(io, [&]() -> asio::awaitable<void> {
        // The outer optional tells whether start has returned, the inner one how: an empty inner
        // value is success. A single optional could not tell "still waiting" from "finished
        // without error".
        std::optional<std::optional<ConnectionError>> first;
        asio::co_spawn(io, errorOf(connection->start(2s)),
                       [&](std::exception_ptr, auto error) { first = error; });
        // Gives the spawned start time to begin. Without the pause the second call might get in
        // first, and the roles of the two would be swapped.
        co_await sleepFor(5ms);
        EXPECT_EQ(co_await errorOf(connection->start(2s)), ConnectionError::failed("already started"));
        EXPECT_FALSE(first.has_value());
        transport->report(TransportState::ready);
        while (!first) {
            co_await sleepFor(1ms);
        }
        EXPECT_EQ(*first, std::nullopt);
        // The refused call must not reach the transport, so it has been started once even though
        // start was called twice.
        EXPECT_EQ(transport->startCount, 1);
        connection->close(ConnectionError::closed(), true);
    }());
}

// The transport reports no state at all, so only the time-out can end the start. Elapsed time is
// checked from below only, which keeps a slow machine from failing the test.
TEST_F(FramedConnectionTest, StartTimesOutWhenNeverReady) {
    auto connection = FramedConnection::make(scripted());
    run(io, [&]() -> asio::awaitable<void> {
        const auto begin = Clock::now();
        EXPECT_EQ(co_await errorOf(connection->start(50ms)), ConnectionError::timeout());
        EXPECT_GE(Clock::now() - begin, 50ms);
    }());
}

// Waiting counts as a failure just as failed does: start does not hold on in the hope that the
// network returns. Because the denied flag is false in both cases, the system's description is
// used and not localNetworkDenied.
TEST_F(FramedConnectionTest, PlatformFailureWhileStartingClosesWithItsDescription) {
    const struct {
        TransportState state;
        bool denied;
    } cases[] = {{TransportState::waiting, false}, {TransportState::failed, false}};
    for (const auto& c : cases) {
        auto transport = scripted();
        auto connection = FramedConnection::make(transport);
        run(io, [&]() -> asio::awaitable<void> {
            // The report is made before start is called, so start must also act on a state that
            // came ahead of it.
            transport->report(c.state, make_error_code(std::errc::network_unreachable), c.denied);
            EXPECT_EQ(co_await errorOf(connection->start(2s)),
                      ConnectionError::failed(make_error_code(std::errc::network_unreachable).message()));
        }());
    }
}

TEST_F(FramedConnectionTest, CancellingAWaitingStartClosesTheConnection) {
    auto connection = FramedConnection::make(scripted());
    run(io, [&]() -> asio::awaitable<void> {
        // The scripted transport stays silent, so the cancellation is what ends the start long
        // before its 2 seconds are up. The receive afterwards shows that the whole connection was
        // closed, not just this one call abandoned.
        const auto outcome = co_await cancelWhileWaiting(connection->start(2s), *connection);
        EXPECT_EQ(connectionErrorOf(outcome), ConnectionError::closed());
        EXPECT_EQ(co_await errorOf(connection->receiveFrame()), ConnectionError::closed());
    }());
}

// A start that sees the system deny local-network access, with the time-outs of the case.
struct DenialCase {
    const char* name;
    // The ordinary limit for a start. When the connection waits for local-network access, the
    // longer of this and the next field decides, as 60 ms and 250 ms give 250 ms while 200 ms and
    // 50 ms give 200 ms.
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds localNetworkTimeout;
    bool waitsForLocalNetwork;
    // After the first denial: ready at this moment, or back to preparing (-1 for neither).
    std::chrono::milliseconds readyAt;
    // Slept after the 10 ms that separate the two denials, so a value of 20 ms reports preparing
    // about 30 ms after the first denial, still inside the 60 ms start time-out.
    std::chrono::milliseconds preparingAt;
    std::optional<ConnectionError> expected;
    // A lower bound measured from just before start is spawned. It proves that a start did not end
    // at the shorter of its two time-outs.
    std::chrono::milliseconds earliestEnd;
    // How often the callback passed to start must have run: 0 when the start does not wait for
    // access, 1 when it does, however many denials are reported.
    int callbacks;
};

// A denial ends the start at once unless the caller asked to wait for access. When waiting, the
// denial extends the deadline and the last state decides the result: still denied gives
// localNetworkDenied, back to preparing gives a plain time-out at the extended deadline, and ready
// gives success.
TEST_F(FramedConnectionTest, LocalNetworkDenialWhileStarting) {
    // Negative, so it cannot be confused with a real delay in the table, where 0 ms would be a
    // valid one.
    constexpr auto never = -1ms;
    const DenialCase cases[] = {
        {"not waiting: closes at once", 500ms, 500ms, false, never, never,
         ConnectionError::localNetworkDenied(), 0ms, 0},
        {"waiting: closes at the longer local-network time-out", 60ms, 250ms, true, never, never,
         ConnectionError::localNetworkDenied(), 250ms, 1},
        {"waiting: a shorter local-network time-out leaves the start time-out", 200ms, 50ms, true, never,
         never, ConnectionError::localNetworkDenied(), 200ms, 1},
        {"waiting: ready before the deadline", 60ms, 500ms, true, 150ms, never, std::nullopt, 150ms, 1},
        {"waiting: preparing again ends in a plain time-out", 60ms, 250ms, true, never, 20ms,
         ConnectionError::timeout(), 250ms, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = scripted();
        auto connection = FramedConnection::make(transport);
        run(io, [&]() -> asio::awaitable<void> {
            int callbacks = 0;
            const auto begin = Clock::now();
            std::optional<std::optional<ConnectionError>> outcome;
            // Spawned and not awaited, because the body has to report states to the transport
            // while the start is still waiting.
            asio::co_spawn(io,
                           errorOf(connection->start(c.timeout, c.localNetworkTimeout, c.waitsForLocalNetwork,
                                                     [&] { callbacks += 1; })),
                           [&](std::exception_ptr, auto error) { outcome = error; });
            transport->reportDenial();
            co_await sleepFor(10ms);
            transport->reportDenial(); // a repeated denial neither calls back again nor moves the end
            if (c.preparingAt != never) {
                co_await sleepFor(c.preparingAt);
                transport->report(TransportState::preparing);
            }
            if (c.readyAt != never) {
                // The 10 ms already slept between the two denials are taken off, so readyAt counts
                // from the first one: 150 ms means sleeping 140 ms here.
                co_await sleepFor(c.readyAt - 10ms);
                // At 150 ms the 60 ms start time-out is long past, so a start that is still
                // pending shows that the denial moved the deadline.
                EXPECT_FALSE(outcome.has_value()) << "ended before it was ready";
                transport->report(TransportState::ready);
            }
            while (!outcome) {
                co_await sleepFor(1ms);
            }
            EXPECT_EQ(*outcome, c.expected);
            EXPECT_GE(Clock::now() - begin, c.earliestEnd);
            EXPECT_EQ(callbacks, c.callbacks);
            connection->close(ConnectionError::closed(), true);
        }());
    }
}

// Waiting for access applies only while starting. Once the connection is ready, a denial closes
// it, although start was told to wait.
TEST_F(FramedConnectionTest, DenialAfterStartingCloses) {
    auto transport = scripted();
    auto connection = FramedConnection::make(transport);
    run(io, [&]() -> asio::awaitable<void> {
        transport->report(TransportState::ready);
        co_await connection->start(1s, 1s, true);
        transport->reportDenial();
        co_await connection->waitUntilClosed();
        EXPECT_EQ(co_await errorOf(connection->receiveFrame()), ConnectionError::localNetworkDenied());
    }());
}

TEST_F(FramedConnectionTest, ReceiveRefusals) {
    auto idle = FramedConnection::make(scripted());
    run(io, [&]() -> asio::awaitable<void> {
        // This connection was made but never started, so the receive is refused instead of waiting
        // for a frame.
        EXPECT_EQ(co_await errorOf(idle->receiveFrame()), ConnectionError::failed("not started"));

        auto [client, server] = co_await connectedPair(ipv4Loopback);
        std::optional<Bytes> first;
        asio::co_spawn(io, server->receiveFrame(), [&](std::exception_ptr, Bytes frame) { first = frame; });
        // Lets the spawned receive settle into its wait, so that the next call is the one refused
        // as concurrent.
        co_await sleepFor(5ms);
        EXPECT_EQ(co_await errorOf(server->receiveFrame()), ConnectionError::failed("concurrent receive"));
        // The refused call must not have disturbed the one already waiting: the frame still goes
        // to the first receiver.
        co_await client->send(bytesOf("first"));
        while (!first) {
            co_await sleepFor(1ms);
        }
        EXPECT_EQ(*first, bytesOf("first"));
        client->close(ConnectionError::closed(), true);
        server->close(ConnectionError::closed(), true);
    }());
}

TEST_F(FramedConnectionTest, FramesArrivingTogetherAreReturnedOneByOne) {
    run(io, [&]() -> asio::awaitable<void> {
        auto [connection, peer] = co_await connectionWithRawPeer(ipv6Loopback);
        // Each frame is a 4-byte header and 3 bytes of payload, 14 bytes in all. The writes carry
        // 2, then 14 - 4 = 10, then 2 bytes: half a header; the rest of it with "one", the second
        // header and "t"; and finally "wo".
        const Bytes both = framesOf({"one", "two"});
        // The header split from its payload, and the next frame cut in two, in one write each.
        co_await asio::async_write(peer, asio::buffer(both.data(), 2), asio::use_awaitable);
        co_await sleepFor(5ms);
        co_await asio::async_write(peer, asio::buffer(both.data() + 2, both.size() - 4), asio::use_awaitable);
        // Returned while the second frame is still incomplete, so the bytes read beyond the first
        // frame must be kept for the next call.
        EXPECT_EQ(co_await connection->receiveFrame(), bytesOf("one"));
        co_await asio::async_write(peer, asio::buffer(both.data() + both.size() - 2, 2), asio::use_awaitable);
        EXPECT_EQ(co_await connection->receiveFrame(), bytesOf("two"));
        connection->close(ConnectionError::closed(), true);
    }());
}

TEST_F(FramedConnectionTest, PeerHangingUpAfterAFrameDeliversItThenCloses) {
    run(io, [&]() -> asio::awaitable<void> {
        auto [connection, peer] = co_await connectionWithRawPeer(ipv4Loopback);
        const Bytes frames = framesOf({"last", "buffered"});
        co_await asio::async_write(peer, asio::buffer(frames), asio::use_awaitable);
        // Ends only the peer's sending direction, after both frames. The end of the stream must
        // not overtake frames that came before it, so both are delivered and only the third
        // receive reports closed.
        peer.shutdown(tcp::socket::shutdown_send);
        EXPECT_EQ(co_await connection->receiveFrame(), bytesOf("last"));
        EXPECT_EQ(co_await connection->receiveFrame(), bytesOf("buffered"));
        EXPECT_EQ(co_await errorOf(connection->receiveFrame()), ConnectionError::closed());
        co_await connection->waitUntilClosed();
    }());
}

TEST_F(FramedConnectionTest, FrameOverTheLimitIsAViolationUntilTheLimitIsRaised) {
    // One byte over the initial limit of 2048, so the same frame is refused under the first limit
    // and accepted under the second.
    const Bytes payload(2049, 'x');
    for (const std::int64_t limit : {2048, 65535}) {
        SCOPED_TRACE(limit);
        run(io, [&]() -> asio::awaitable<void> {
            auto [connection, peer] = co_await connectionWithRawPeer(ipv4Loopback);
            connection->setFrameLimit(limit);
            EXPECT_EQ(connection->frameLimit(), limit);
            co_await asio::async_write(peer, asio::buffer(Frame::encode(payload)), asio::use_awaitable);
            if (limit < 2049) {
                EXPECT_EQ(co_await errorOf(connection->receiveFrame()), ConnectionError::protocolViolation());
                // The bad header stays where it is.
                EXPECT_EQ(co_await errorOf(connection->receiveFrame()), ConnectionError::protocolViolation());
                SendRecord record;
                // The violation closed the connection for sending too, and a send reports the same
                // error as a receive.
                co_await sendAndWait(*connection, bytesOf("x"), record);
                EXPECT_EQ(record.connectionError(), ConnectionError::protocolViolation());
            } else {
                EXPECT_EQ(co_await connection->receiveFrame(), payload);
                connection->close(ConnectionError::closed(), true);
            }
        }());
    }
}

TEST_F(FramedConnectionTest, BufferedFramesOutliveTheCloseAndTheFirstErrorWins) {
    run(io, [&]() -> asio::awaitable<void> {
        auto [connection, peer] = co_await connectionWithRawPeer(ipv4Loopback);
        const Bytes frames = framesOf({"a", "b"});
        co_await asio::async_write(peer, asio::buffer(frames), asio::use_awaitable);
        EXPECT_EQ(co_await connection->receiveFrame(), bytesOf("a"));

        // The first close fixes the error. The two calls after it have other errors and another
        // flag, and must change nothing that later calls report.
        connection->close(ConnectionError::timeout(), false);
        connection->close(ConnectionError::closed(), true);
        connection->close(ConnectionError::failed("later"), false);
        // The two frames went out in a single write of 10 bytes, so "b" had been read along with
        // "a". A frame already buffered is still handed out after the close, and the error follows
        // once the buffer is empty.
        EXPECT_EQ(co_await connection->receiveFrame(), bytesOf("b"));
        EXPECT_EQ(co_await errorOf(connection->receiveFrame()), ConnectionError::timeout());
        EXPECT_EQ(co_await errorOf(connection->send(bytesOf("x"))), ConnectionError::timeout());
        EXPECT_EQ(co_await errorOf(connection->start(1s)), ConnectionError::timeout());
        // Starts as true, the opposite of the expected result, so the check passes only if the
        // callback really ran and was given false.
        bool finished = true;
        connection->finish(bytesOf("bye"), 1s, [&](bool clean) { finished = clean; });
        co_await sleepFor(5ms);
        EXPECT_FALSE(finished);
    }());
}

TEST_F(FramedConnectionTest, CancellingAWaitingReceiveClosesTheConnection) {
    run(io, [&]() -> asio::awaitable<void> {
        auto [connection, peer] = co_await connectionWithRawPeer(ipv4Loopback);
        // The raw peer sends nothing, so nothing but the cancellation can end this receive.
        const auto outcome = co_await cancelWhileWaiting(connection->receiveFrame(), *connection);
        EXPECT_EQ(connectionErrorOf(outcome), ConnectionError::closed());
    }());
}

TEST_F(FramedConnectionTest, PayloadTooLargeToFrameFailsOnlyThatSend) {
    run(io, [&]() -> asio::awaitable<void> {
        auto [client, server] = co_await connectedPair(ipv4Loopback);
        // 65535 bytes is the largest payload that can be framed, and one byte more is refused
        // before anything is written.
        const Bytes largest(65535, 'l');
        const Bytes tooLarge(65536, 'l');
        // True while sendFrame is still on the stack. A completion called directly from it would
        // see true, and a caller holding state across the call would be re-entered.
        bool inline_ = true;
        SendRecord record;
        client->sendFrame(tooLarge, [&](std::exception_ptr error) {
            EXPECT_FALSE(inline_) << "completion ran on the caller's stack";
            record.called = true;
            record.error = error;
        });
        inline_ = false;
        while (!record.called) {
            co_await sleepFor(1ms);
        }
        // The sender gets the FrameError itself, not a ConnectionError, since the fault lies in
        // this one payload and the connection stays open.
        EXPECT_THROW(std::rethrow_exception(record.error), FrameError);

        // Only the receiving end needs the higher limit. The client keeps its 2048 and still sends
        // 65535 bytes, because the limit applies to incoming frames.
        server->setFrameLimit(65535);
        co_await client->send(largest);
        EXPECT_EQ(co_await server->receiveFrame(), largest);
        client->close(ConnectionError::closed(), true);
        server->close(ConnectionError::closed(), true);
    }());
}

TEST_F(FramedConnectionTest, HardWriteErrorClosesTheConnectionWithIt) {
    run(io, [&]() -> asio::awaitable<void> {
        auto [connection, peer] = co_await connectionWithRawPeer(ipv4Loopback);
        // The peer resets the stream instead of ending it.
        peer.set_option(asio::socket_base::linger(true, 0));
        peer.close();
        co_await sleepFor(20ms);
        SendRecord record;
        // A write succeeds as soon as the system has taken the bytes, so the first attempts may
        // pass before the reset is noticed. The loop stops at the first error and gives up after
        // 50 attempts.
        for (int attempt = 0; attempt < 50 && !record.error; ++attempt) {
            record = {};
            co_await sendAndWait(*connection, bytesOf("into the void"), record);
        }
        const auto error = record.connectionError();
        EXPECT_TRUE(error.has_value());
        // The exact text depends on which error the system reports first, so only the kind and a
        // non-empty text are checked. The ASSERT macros contain a plain return, which a coroutine
        // does not allow; value_or therefore lets the check fail without reading an empty
        // optional.
        EXPECT_EQ(error.value_or(ConnectionError::closed()).kind(), ConnectionError::Kind::failed);
        EXPECT_FALSE(error.value_or(ConnectionError::closed()).text().empty());
        co_await connection->waitUntilClosed();
        EXPECT_EQ(co_await errorOf(connection->receiveFrame()), error);
    }());
}

TEST_F(FramedConnectionTest, ScriptedWriteErrorClosesTheConnectionWithIt) {
    auto transport = scripted();
    auto connection = FramedConnection::make(transport);
    run(io, [&]() -> asio::awaitable<void> {
        transport->report(TransportState::ready);
        co_await connection->start(1s);
        // Set only after the start has succeeded, so the error strikes the first send. The same
        // error must then come back from the receive, and the transport must have been cancelled.
        transport->writeError = make_error_code(std::errc::broken_pipe);
        const auto expected = ConnectionError::failed(transport->writeError.message());
        EXPECT_EQ(co_await errorOf(connection->send(bytesOf("x"))), expected);
        EXPECT_EQ(co_await errorOf(connection->receiveFrame()), expected);
        EXPECT_TRUE(transport->cancelled);
    }());
}

TEST_F(FramedConnectionTest, DestroyingTheConnectionFailsSendsStillInFlight) {
    auto transport = scripted();
    auto connection = FramedConnection::make(transport);
    run(io, [&]() -> asio::awaitable<void> {
        transport->report(TransportState::ready);
        co_await connection->start(1s);
        // The transport keeps the write pending, so the send is still in flight when the
        // connection goes away.
        transport->holdWrites = true;
        SendRecord record;
        connection->sendFrame(bytesOf("held"), record.completion());
        co_await sleepFor(5ms);
        EXPECT_FALSE(record.called);
        // A pending sendFrame does not keep the connection alive, so dropping this handle destroys
        // it. The completion must still be called, with closed, or its caller would wait for ever.
        connection.reset();
        while (!record.called) {
            co_await sleepFor(1ms);
        }
        EXPECT_EQ(record.connectionError(), ConnectionError::closed());
    }());
}

TEST_F(FramedConnectionTest, WaitingReceiverKeepsTheConnectionAlive) {
    run(io, [&]() -> asio::awaitable<void> {
        auto [connection, peer] = co_await connectionWithRawPeer(ipv4Loopback);
        const std::weak_ptr<FramedConnection> weak = connection;
        std::optional<Bytes> received;
        // Unlike a pending send, a waiting receive owns a share of the connection. It survives the
        // reset below and can still deliver a frame that comes later.
        asio::co_spawn(io, connection->receiveFrame(),
                       [&](std::exception_ptr, Bytes frame) { received = frame; });
        connection.reset();
        co_await sleepFor(10ms);
        EXPECT_FALSE(weak.expired());
        co_await asio::async_write(peer, asio::buffer(Frame::encode(bytesOf("late"))), asio::use_awaitable);
        while (!received) {
            co_await sleepFor(1ms);
        }
        EXPECT_EQ(*received, bytesOf("late"));
        // Gives the finished coroutine time to release its share. If the connection were still
        // alive after that, something else would be holding on to it.
        co_await sleepFor(5ms);
        EXPECT_TRUE(weak.expired());
    }());
}

// Arming again replaces the previous deadline, whether the new one is earlier or later. A negative
// or not-a-number interval closes at once instead of leaving the connection without a deadline.
TEST_F(FramedConnectionTest, DeadlineClosesWithTimeoutOnlyForTheLatestArm) {
    const struct {
        const char* name;
        std::vector<double> arms; // seconds, in call order
        bool cancel;
        std::optional<std::chrono::milliseconds> closesAfter;
    } cases[] = {
        {"later arm wins", {0.05, 0.2}, false, 200ms},
        {"earlier arm replaces a later one", {0.5, 0.05}, false, 50ms},
        {"negative fires at once", {-1}, false, 0ms},
        {"not a number fires at once", {std::numeric_limits<double>::quiet_NaN()}, false, 0ms},
        {"cancelled", {0.05}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(io, [&]() -> asio::awaitable<void> {
            auto [client, server] = co_await connectedPair(ipv4Loopback);
            const auto begin = Clock::now();
            for (const double seconds : c.arms) {
                client->armDeadline(FramedConnection::Seconds(seconds));
            }
            if (c.cancel) {
                client->cancelDeadline();
            }
            if (c.closesAfter) {
                co_await client->waitUntilClosed();
                const auto elapsed = Clock::now() - begin;
                EXPECT_GE(elapsed, *c.closesAfter);
                // The 150 ms of slack still tells the arms apart: for the arms of 0.5 and 0.05
                // seconds the bound is 50 + 150 = 200 ms, far below the 500 ms of the replaced
                // one. For 0.05 and 0.2 the lower bound of 200 ms does that job.
                EXPECT_LT(elapsed, *c.closesAfter + 150ms);
                EXPECT_EQ(co_await errorOf(client->receiveFrame()), ConnectionError::timeout());
            } else {
                // Three times the cancelled 50 ms deadline, so one that was still armed would have
                // fired before the exchange below.
                co_await sleepFor(150ms);
                co_await server->send(bytesOf("alive"));
                EXPECT_EQ(co_await client->receiveFrame(), bytesOf("alive"));
                client->close(ConnectionError::closed(), true);
            }
            server->close(ConnectionError::closed(), true);
        }());
    }
}

TEST_F(FramedConnectionTest, FinishIsCleanWhenThePeerHangsUpAfterTheFinalFrame) {
    run(io, [&]() -> asio::awaitable<void> {
        auto [client, server] = co_await connectedPair(ipv4Loopback);
        std::optional<Bytes> waiting;
        // A receive is left waiting when finish is called. It must end with closed and not hang,
        // since frames from the peer are no longer handed out after a finish.
        asio::co_spawn(io, errorOf(client->receiveFrame()), [&](std::exception_ptr, auto error) {
            EXPECT_EQ(error, ConnectionError::closed());
            // Serves only as a flag that the waiting receive has ended; the empty value has no
            // meaning.
            waiting = Bytes{};
        });
        co_await sleepFor(5ms);
        std::optional<bool> clean;
        client->finish(bytesOf("bye"), 2s, [&](bool result) { clean = result; });
        client->close(ConnectionError::closed(), true); // an owner's close does not cut a finish short
        EXPECT_EQ(co_await errorOf(client->send(bytesOf("after"))), ConnectionError::closed());
        std::optional<bool> second;
        // The first finish keeps its payload and callback. This one is refused with false, and
        // "again" never reaches the server.
        client->finish(bytesOf("again"), 2s, [&](bool result) { second = result; });
        EXPECT_FALSE(second.has_value()) << "a refusal must not run on the caller's stack";

        EXPECT_EQ(co_await server->receiveFrame(), bytesOf("bye"));
        // The server reads the end of the client's stream right after "bye". Nothing in this test
        // closes the server explicitly, so this receive is what makes it hang up, and that in turn
        // makes the client's finish clean.
        EXPECT_EQ(co_await errorOf(server->receiveFrame()), ConnectionError::closed());
        co_await client->waitUntilClosed();
        while (!clean || !waiting) {
            co_await sleepFor(1ms);
        }
        EXPECT_EQ(clean, true);
        EXPECT_EQ(second, false);
        EXPECT_EQ(co_await errorOf(client->receiveFrame()), ConnectionError::closed());
    }());
}

TEST_F(FramedConnectionTest, FinishFallsBackWhenThePeerNeverHangsUp) {
    run(io, [&]() -> asio::awaitable<void> {
        auto [connection, peer] = co_await connectionWithRawPeer(ipv4Loopback);
        const auto begin = Clock::now();
        std::optional<bool> clean;
        // The peer never hangs up, so the 100 ms run out, the connection closes by itself and the
        // callback reports false.
        connection->finish(bytesOf("bye"), 100ms, [&](bool result) { clean = result; });
        // What the peer still sends is dropped while the connection waits.
        co_await asio::async_write(peer, asio::buffer(Frame::encode(bytesOf("chatter"))),
                                   asio::use_awaitable);
        co_await connection->waitUntilClosed();
        EXPECT_GE(Clock::now() - begin, 100ms);
        while (!clean) {
            co_await sleepFor(1ms);
        }
        EXPECT_EQ(clean, false);
        Bytes header(4);
        co_await asio::async_read(peer, asio::buffer(header), asio::use_awaitable);
        // The final frame did go out although the finish was not clean: its header holds 3, the
        // length of "bye", with the most significant byte first.
        EXPECT_EQ(header, (Bytes{0, 0, 0, 3}));
    }());
}

TEST_F(FramedConnectionTest, FinishWithAnUnframablePayloadCloses) {
    run(io, [&]() -> asio::awaitable<void> {
        auto [client, server] = co_await connectedPair(ipv4Loopback);
        std::optional<bool> clean;
        // One byte too many to frame. A failed send leaves the connection open, but a finish has
        // promised to end it, so here the connection closes and the callback gets false.
        client->finish(Bytes(65536, 'x'), 1s, [&](bool result) { clean = result; });
        co_await client->waitUntilClosed();
        while (!clean) {
            co_await sleepFor(1ms);
        }
        EXPECT_EQ(clean, false);
        EXPECT_EQ(co_await errorOf(client->receiveFrame()), ConnectionError::closed());
        server->close(ConnectionError::closed(), true);
    }());
}

TEST_F(FramedConnectionTest, WaitUntilClosedReturnsBeforeAndAfterTheClose) {
    run(io, [&]() -> asio::awaitable<void> {
        auto [client, server] = co_await connectedPair(ipv4Loopback);
        int returned = 0;
        // Two waiters at once, because one close has to release every one of them and not just the
        // first.
        for (int i = 0; i < 2; ++i) {
            asio::co_spawn(io, client->waitUntilClosed(), [&](std::exception_ptr) { returned += 1; });
        }
        co_await sleepFor(10ms);
        EXPECT_EQ(returned, 0);
        // The client learns of the peer's close when it next reads.
        server->close(ConnectionError::closed(), true);
        EXPECT_EQ(co_await errorOf(client->receiveFrame()), ConnectionError::closed());
        while (returned < 2) {
            co_await sleepFor(1ms);
        }
        // The connection is closed by now, so this wait must return immediately; otherwise the
        // test would hang here.
        co_await client->waitUntilClosed();
    }());
}

} // namespace
} // namespace vantorel
