#pragma once

// What the round-trip benchmarks share: a peer on a thread of its own, coroutines run to their
// end on the benchmark's thread, medians, and the bare secure-channel round trip of one scan
// that the others are measured against.

#include "protocol/crypto/Curve25519PrivateKey.h"
#include "protocol/transport/Frame.h"
#include "protocol/transport/FramedConnection.h"
#include "protocol/transport/SecureChannel.h"
#include "protocol/transport/SecureHandshake.h"
#include "protocol/wire/WireCoding.h"
#include "protocol/wire/WireMessage.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace vantorel::roundtrip {

using namespace std::chrono_literals;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

inline const Bytes psk(32, 0x5C);

inline Curve25519PrivateKey fixedKey(std::uint8_t fill) {
    std::array<std::uint8_t, 32> raw;
    raw.fill(fill);
    return Curve25519PrivateKey(raw);
}

// A scan as a phone sends it: about 200 bytes of JSON.
inline WireMessage scanMessage() {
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

inline WireMessage ackFor(const WireMessage& scan) {
    return WireMessage::Ack{scan.as<WireMessage::Scan>()->item.id, AckResult::typed, std::nullopt,
                            std::nullopt};
}

// The sealed scan's size: what travels in the plain echo and the framed echo.
inline std::size_t sealedScanSize() {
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
    auto acceptor =
        std::make_shared<tcp::acceptor>(peerIo, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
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

inline double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

inline double median(std::vector<double> samples) {
    if (samples.empty()) {
        return 0;
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

// A resumed session: the phone sends the scan, the receiver answers with its acknowledgement.
class SecureRoundTrip {
  public:
    SecureRoundTrip(asio::io_context& io, asio::io_context& peerIo) : io_(io) {
        const tcp::endpoint endpoint = serveOne(peerIo, [this](tcp::socket socket) -> asio::awaitable<void> {
            auto connection = FramedConnection::make(std::move(socket));
            co_await connection->start(5s);
            SecureHandshake::PskProvider provider =
                [](std::span<const std::uint8_t>, const HandshakeRequest&) { return std::optional(psk); };
            auto responded = co_await SecureHandshake::respond(connection, computerKey_, response_, provider);
            connection->setFrameLimit(65535);
            for (;;) {
                const WireMessage received = co_await responded.channel->receive();
                co_await responded.channel->send(ackFor(received));
            }
        });
        auto connection = FramedConnection::make(io.get_executor(), endpoint, false);
        const auto& computerPublic = computerKey_.publicKey().rawRepresentation();
        channel_ = runHere(io, [&]() -> asio::awaitable<std::shared_ptr<SecureChannel>> {
            co_await connection->start(5s);
            const auto initiated = co_await SecureHandshake::initiate(
                connection, fixedKey(0x11), Bytes(computerPublic.begin(), computerPublic.end()), psk,
                request_);
            co_return initiated.channel;
        }());
        connection->setFrameLimit(65535);
    }
    ~SecureRoundTrip() {
        channel_->close();
        io_.restart();
        io_.run();
    }

    static std::size_t bytes() { return Frame::encode(Bytes(sealedScanSize())).size(); }

    bool roundTrip() {
        return runHere(io_, [this]() -> asio::awaitable<bool> {
            co_await channel_->send(scan_);
            const WireMessage reply = co_await channel_->receive();
            co_return reply.as<WireMessage::Ack>() != nullptr;
        }());
    }

  private:
    asio::io_context& io_;
    const Curve25519PrivateKey computerKey_ = fixedKey(0x22);
    const HandshakeRequest request_{ConnectMode::resume, "Bench phone", "1.0", "iOS", 1, 1};
    const HandshakeResponse response_{"Bench desk", "0123456789abcdef", "1.0", 1, 1};
    const WireMessage scan_ = scanMessage();
    std::shared_ptr<SecureChannel> channel_;
};

// Times each round trip of one way alone; `median_us` is the figure to compare.
template <typename Way> void timeRoundTrips(benchmark::State& state) {
    asio::io_context io;
    PeerThread peer;
    Way way(io, peer.io);
    std::vector<double> samples;
    for (auto _ : state) {
        const auto begin = Clock::now();
        const bool answered = way.roundTrip();
        const double elapsed = seconds(Clock::now() - begin);
        if (!answered) {
            state.SkipWithError("wrong reply");
            break;
        }
        samples.push_back(elapsed);
        state.SetIterationTime(elapsed);
    }
    state.counters["median_us"] = median(samples) * 1e6;
    state.counters["bytes"] = static_cast<double>(way.bytes());
}

// Two ways taken in turns, so that a busy machine slows both alike: one iteration is a round
// trip of each; `ratio` is the second's median over the first's.
template <typename Base, typename Measured>
void compareRoundTrips(benchmark::State& state, const char* baseName, const char* measuredName) {
    asio::io_context io;
    PeerThread peer;
    Base base(io, peer.io);
    Measured measured(io, peer.io);
    std::vector<double> baseSamples, measuredSamples;
    for (auto _ : state) {
        const auto begin = Clock::now();
        const bool baseAnswered = base.roundTrip();
        const auto middle = Clock::now();
        const bool measuredAnswered = measured.roundTrip();
        const auto end = Clock::now();
        if (!baseAnswered || !measuredAnswered) {
            state.SkipWithError("wrong reply");
            break;
        }
        baseSamples.push_back(seconds(middle - begin));
        measuredSamples.push_back(seconds(end - middle));
        state.SetIterationTime(seconds(end - begin));
    }
    const double baseMedian = median(baseSamples), measuredMedian = median(measuredSamples);
    state.counters[std::string(baseName) + "_median_us"] = baseMedian * 1e6;
    state.counters[std::string(measuredName) + "_median_us"] = measuredMedian * 1e6;
    state.counters["ratio"] = baseMedian > 0 ? measuredMedian / baseMedian : 0;
}

} // namespace vantorel::roundtrip
