// The round trip of one scan between two secure channels over loopback, beside a plain TCP echo
// of the same bytes and an echo through framed connections, all in the same run. Each side has
// its own io_context and thread, as a phone and a receiver would; compare the median_us figures.

#include "protocol/Curve25519PrivateKey.h"
#include "protocol/Frame.h"
#include "protocol/FramedConnection.h"
#include "protocol/SecureChannel.h"
#include "protocol/SecureHandshake.h"
#include "protocol/WireCoding.h"
#include "protocol/WireMessage.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace vantorel;
using namespace std::chrono_literals;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

const Bytes psk(32, 0x5C);

Curve25519PrivateKey fixedKey(std::uint8_t fill) {
    std::array<std::uint8_t, 32> raw;
    raw.fill(fill);
    return Curve25519PrivateKey(raw);
}

// A scan as a phone sends it: about 200 bytes of JSON.
WireMessage scanMessage() {
    ScanItem item;
    item.id = Uuid::random();
    item.seq = 1234;
    item.code = "4006381333931";
    item.symbology = "ean13";
    item.scannedAt = 1700000000.123;
    item.quantity = 2;
    item.listName = "Warehouse shelf 7, aisle 3";
    return WireMessage::Scan{item};
}

WireMessage ackFor(const WireMessage& scan) {
    return WireMessage::Ack{scan.as<WireMessage::Scan>()->item.id, AckResult::typed, std::nullopt, std::nullopt};
}

// The sealed scan's size: what travels in the plain echo and the framed echo.
std::size_t sealedScanSize() {
    return WireCoding::encode(scanMessage()).size() + 16;
}

// The receiving side: its own io_context on its own thread.
class PeerThread {
public:
    PeerThread() : work_(asio::make_work_guard(io)), thread_([this] { io.run(); }) {}
    ~PeerThread() {
        work_.reset();
        thread_.join();
    }
    asio::io_context io;

private:
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

// Accepts one connection on the peer's thread and serves it until it ends.
template <typename Serve> tcp::endpoint serveOne(asio::io_context& peerIo, Serve serve) {
    auto acceptor = std::make_shared<tcp::acceptor>(peerIo, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const tcp::endpoint endpoint = acceptor->local_endpoint();
    asio::co_spawn(
        peerIo,
        [acceptor, serve]() -> asio::awaitable<void> {
            tcp::socket socket = co_await acceptor->async_accept(asio::use_awaitable);
            try {
                co_await serve(std::move(socket));
            } catch (const std::exception&) {
                // the benchmark has closed its end
            }
        },
        asio::detached);
    return endpoint;
}

// Runs one coroutine on the benchmark's own thread until it is done.
template <typename T> T runHere(asio::io_context& io, asio::awaitable<T> body) {
    auto result = asio::co_spawn(io, std::move(body), asio::use_future);
    io.restart();
    io.run();
    return result.get();
}

// Times each round trip that `roundTrip` (returning whether the reply was right) makes.
template <typename RoundTrip>
void timeRoundTrips(benchmark::State& state, asio::io_context& io, std::size_t bytes, RoundTrip roundTrip) {
    std::vector<double> samples;
    for (auto _ : state) {
        const auto begin = Clock::now();
        const bool answered = runHere(io, roundTrip());
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        if (!answered) {
            state.SkipWithError("wrong reply");
            break;
        }
        samples.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples.empty() ? 0 : samples[samples.size() / 2] * 1e6;
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_PlainTcpEcho(benchmark::State& state) {
    const std::size_t size = Frame::encode(Bytes(sealedScanSize())).size();
    asio::io_context io;
    PeerThread peer;
    const tcp::endpoint endpoint = serveOne(peer.io, [size](tcp::socket socket) -> asio::awaitable<void> {
        socket.set_option(tcp::no_delay(true));
        Bytes buffer(size);
        for (;;) {
            co_await asio::async_read(socket, asio::buffer(buffer), asio::use_awaitable);
            co_await asio::async_write(socket, asio::buffer(buffer), asio::use_awaitable);
        }
    });
    tcp::socket socket(io);
    socket.connect(endpoint);
    socket.set_option(tcp::no_delay(true));
    Bytes out(size, 'x'), in(size);
    timeRoundTrips(state, io, size, [&]() -> asio::awaitable<bool> {
        co_await asio::async_write(socket, asio::buffer(out), asio::use_awaitable);
        co_await asio::async_read(socket, asio::buffer(in), asio::use_awaitable);
        co_return in == out;
    });
    socket.close();
}
BENCHMARK(BM_PlainTcpEcho)->UseManualTime();

// The framed connection alone: the same bytes as whole frames, echoed, without sealing or JSON.
void BM_FramedConnectionEcho(benchmark::State& state) {
    const Bytes payload(sealedScanSize(), 'x');
    asio::io_context io;
    PeerThread peer;
    const tcp::endpoint endpoint = serveOne(peer.io, [](tcp::socket socket) -> asio::awaitable<void> {
        auto connection = FramedConnection::make(std::move(socket));
        co_await connection->start(5s);
        for (;;) {
            co_await connection->send(co_await connection->receiveFrame());
        }
    });
    auto connection = FramedConnection::make(io.get_executor(), endpoint, false);
    runHere(io, [&]() -> asio::awaitable<int> {
        co_await connection->start(5s);
        co_return 0;
    }());
    timeRoundTrips(state, io, Frame::encode(payload).size(), [&]() -> asio::awaitable<bool> {
        co_await connection->send(payload);
        co_return co_await connection->receiveFrame() == payload;
    });
    connection->close(ConnectionError::closed(), true);
    io.restart();
    io.run();
}
BENCHMARK(BM_FramedConnectionEcho)->UseManualTime();

void BM_SecureChannelRoundTrip(benchmark::State& state) {
    const Curve25519PrivateKey phoneKey = fixedKey(0x11), computerKey = fixedKey(0x22);
    const auto& computerPublic = computerKey.publicKey().rawRepresentation();
    const HandshakeRequest request{ConnectMode::resume, "Bench phone", "1.0", "iOS", 1, 1};
    const HandshakeResponse response{"Bench desk", "0123456789abcdef", "1.0", 1, 1};
    const WireMessage scan = scanMessage();
    asio::io_context io;
    PeerThread peer;
    const tcp::endpoint endpoint = serveOne(peer.io, [&](tcp::socket socket) -> asio::awaitable<void> {
        auto connection = FramedConnection::make(std::move(socket));
        co_await connection->start(5s);
        SecureHandshake::PskProvider provider = [](std::span<const std::uint8_t>, const HandshakeRequest&) {
            return std::optional(psk);
        };
        auto responded = co_await SecureHandshake::respond(connection, computerKey, response, provider);
        connection->setFrameLimit(65535);
        for (;;) {
            const WireMessage received = co_await responded.channel->receive();
            co_await responded.channel->send(ackFor(received));
        }
    });
    auto connection = FramedConnection::make(io.get_executor(), endpoint, false);
    auto initiated = runHere(io, [&]() -> asio::awaitable<SecureHandshake::Initiated> {
        co_await connection->start(5s);
        co_return co_await SecureHandshake::initiate(connection, phoneKey,
                                                     Bytes(computerPublic.begin(), computerPublic.end()), psk, request);
    }());
    connection->setFrameLimit(65535);
    const std::shared_ptr<SecureChannel> channel = initiated.channel;
    timeRoundTrips(state, io, Frame::encode(Bytes(sealedScanSize())).size(), [&]() -> asio::awaitable<bool> {
        co_await channel->send(scan);
        const WireMessage reply = co_await channel->receive();
        co_return reply.as<WireMessage::Ack>() != nullptr;
    });
    channel->close();
    io.restart();
    io.run();
}
BENCHMARK(BM_SecureChannelRoundTrip)->UseManualTime();

} // namespace
