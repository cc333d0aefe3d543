// The round trip of one scan between two secure channels over loopback, beside a plain TCP echo
// of the same bytes and an echo through framed connections, all in the same run. Each side has
// its own io_context and thread, as a phone and a receiver would; compare the median_us figures.

#include "RoundTripSupport.h"

#include <asio/read.hpp>
#include <asio/write.hpp>

namespace {

using namespace vantorel;
using namespace vantorel::roundtrip;

// One way of carrying the sealed scan there and back. Each holds its client end on the
// benchmark's io_context and serves the other end on the peer's.
class PlainEcho {
  public:
    PlainEcho(asio::io_context& io, asio::io_context& peerIo) : io_(io), socket_(io) {
        const std::size_t size = bytes();
        socket_.connect(serveOne(peerIo, [size](tcp::socket socket) -> asio::awaitable<void> {
            socket.set_option(tcp::no_delay(true));
            Bytes buffer(size);
            for (;;) {
                co_await asio::async_read(socket, asio::buffer(buffer), asio::use_awaitable);
                co_await asio::async_write(socket, asio::buffer(buffer), asio::use_awaitable);
            }
        }));
        socket_.set_option(tcp::no_delay(true));
    }
    ~PlainEcho() { socket_.close(); }

    static std::size_t bytes() { return Frame::encode(Bytes(sealedScanSize())).size(); }

    bool roundTrip() {
        return runHere(io_, [this]() -> asio::awaitable<bool> {
            co_await asio::async_write(socket_, asio::buffer(out_), asio::use_awaitable);
            co_await asio::async_read(socket_, asio::buffer(in_), asio::use_awaitable);
            co_return in_ == out_;
        }());
    }

  private:
    asio::io_context& io_;
    tcp::socket socket_;
    Bytes out_ = Bytes(bytes(), 'x');
    Bytes in_ = Bytes(bytes());
};

// The framed connection alone: the same bytes as whole frames, echoed, without sealing or JSON.
class FramedEcho {
  public:
    FramedEcho(asio::io_context& io, asio::io_context& peerIo) : io_(io) {
        const tcp::endpoint endpoint = serveOne(peerIo, [](tcp::socket socket) -> asio::awaitable<void> {
            auto connection = FramedConnection::make(std::move(socket));
            co_await connection->start(5s);
            for (;;) {
                co_await connection->send(co_await connection->receiveFrame());
            }
        });
        connection_ = FramedConnection::make(io.get_executor(), endpoint, false);
        runHere(io, connection_->start(5s));
    }
    ~FramedEcho() {
        connection_->close(ConnectionError::closed(), true);
        io_.restart();
        io_.run();
    }

    std::size_t bytes() const { return Frame::encode(payload_).size(); }

    bool roundTrip() {
        return runHere(io_, [this]() -> asio::awaitable<bool> {
            co_await connection_->send(payload_);
            co_return co_await connection_->receiveFrame() == payload_;
        }());
    }

  private:
    asio::io_context& io_;
    const Bytes payload_ = Bytes(sealedScanSize(), 'x');
    std::shared_ptr<FramedConnection> connection_;
};

BENCHMARK(timeRoundTrips<PlainEcho>)->Name("BM_PlainTcpEcho")->UseManualTime();
BENCHMARK(timeRoundTrips<FramedEcho>)->Name("BM_FramedConnectionEcho")->UseManualTime();
BENCHMARK(timeRoundTrips<SecureRoundTrip>)->Name("BM_SecureChannelRoundTrip")->UseManualTime();

// The two that the target compares: `ratio` is secure over plain, of medians.
void BM_SecureAgainstPlainEcho(benchmark::State& state) {
    compareRoundTrips<PlainEcho, SecureRoundTrip>(state, "plain", "secure");
}
BENCHMARK(BM_SecureAgainstPlainEcho)->UseManualTime();

} // namespace
