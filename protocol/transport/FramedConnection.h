#pragma once

#include "protocol/support/Continuation.h"
#include "protocol/support/Protected.h"
#include "protocol/transport/ConnectionError.h"
#include "protocol/transport/ConnectionTransport.h"
#include "protocol/transport/FrameDecoder.h"
#include "protocol/wire/ByteEncoding.h"
#include "protocol/wire/HostAddress.h"
#include "protocol/wire/VantorelProtocol.h"

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel {

// One TCP connection that carries whole frames, for either end of the link. Every operation may
// be called from any thread or coroutine. Network callbacks and timers run on the connection's
// strand; results reach callers asynchronously (never on the caller's own stack, never under a
// lock). The first error that closes the connection is the one every later operation reports.
//
// The io_context belongs to the owner, and the owner destroys its connections before it.
// Coroutines waiting in start, receiveFrame, send or waitUntilClosed hold the connection. Whatever
// still waits when the last holder lets go (a sendFrame whose write is in flight, say) is failed
// with `closed` rather than left hanging.
class FramedConnection : public std::enable_shared_from_this<FramedConnection> {
    struct Token {};

  public:
    using Seconds = std::chrono::duration<double>;
    // Null on success; a FrameError for a payload too large to frame, a ConnectionError otherwise.
    using SendCompletion = std::function<void(std::exception_ptr)>;
    // Whether the peer hung up after our final frame was sent.
    using FinishCompletion = std::function<void(bool)>;

    enum class Phase : std::uint8_t { idle, starting, ready };

    // A connection taken from an acceptor.
    static std::shared_ptr<FramedConnection> make(asio::ip::tcp::socket accepted);
    // A new outgoing connection. Peer-to-peer links do not exist on Linux; the flag is carried
    // to the TCP parameters and changes nothing.
    static std::shared_ptr<FramedConnection> make(const asio::any_io_executor& executor,
                                                  const asio::ip::tcp::endpoint& endpoint,
                                                  bool includePeerToPeer);
    // Over any transport (tests script one).
    static std::shared_ptr<FramedConnection> make(std::shared_ptr<ConnectionTransport> transport);

    explicit FramedConnection(Token, std::shared_ptr<ConnectionTransport> transport);
    FramedConnection(const FramedConnection&) = delete;
    FramedConnection& operator=(const FramedConnection&) = delete;
    ~FramedConnection();

    // Returns once the connection is ready. After a local-network denial while
    // waitsForLocalNetwork, the start may wait up to the larger of the two time-outs, and
    // onLocalNetworkDenied is called once so the user can be told. Cancelling the waiting
    // coroutine closes the connection.
    asio::awaitable<void> start(Seconds timeout, Seconds localNetworkTimeout,
                                bool waitsForLocalNetwork = false,
                                std::function<void()> onLocalNetworkDenied = {});
    asio::awaitable<void> start(Seconds timeout, bool waitsForLocalNetwork = false,
                                std::function<void()> onLocalNetworkDenied = {});

    // Frames the payload and hands it to the network at once; frames leave in call order. The
    // completion runs once, on the strand. A write that fails closes the connection: the peer
    // could no longer find the frame boundaries.
    void sendFrame(std::span<const std::uint8_t> payload, SendCompletion completion);
    // The same for a caller that hands frames over under a lock of its own (to keep them in the
    // order of their nonces): the frame is queued in call order, and nothing is written until
    // someone calls writeQueued, with no lock held.
    void queueFrame(std::span<const std::uint8_t> payload, SendCompletion completion);
    void writeQueued();
    asio::awaitable<void> send(Bytes payload);

    // The next whole frame. Only one caller may wait at a time. Frames already buffered are
    // still returned after the connection closed. Cancelling the waiting coroutine closes the
    // connection.
    asio::awaitable<Bytes> receiveFrame();

    // Closes with `timeout` when the latest arm comes due; negative or NaN fires at once.
    void armDeadline(Seconds seconds);
    void cancelDeadline();

    // Owners close with (closed, local = true); the connection itself with local = false. An
    // owner's close does not cut short a finish in progress.
    void close(ConnectionError error, bool local);

    // Sends the final frame, ends our direction of the stream and waits for the peer to hang up,
    // closing after `fallback` at the latest. The completion runs once, on the strand.
    void finish(std::span<const std::uint8_t> payload, Seconds fallback, FinishCompletion completion);

    asio::awaitable<void> waitUntilClosed();

    std::optional<HostAddress> remoteAddress() const;
    std::optional<HostAddress> localAddress() const;
    std::string remoteHostText() const;

    // Inbound frames longer than this are a protocol violation; owners raise it once their
    // session is established.
    std::int64_t frameLimit() const;
    void setFrameLimit(std::int64_t limit);

    const ConnectionStrand& strand() const { return strand_; }

  private:
    // Cancellable work on the strand: once cancelled, its handler never runs, even when the timer
    // has already come due.
    class Timer {
      public:
        Timer(const ConnectionStrand& strand, std::chrono::steady_clock::time_point when,
              std::function<void()> handler);
        Timer(Timer&&) noexcept = default;
        // Replacing or destroying a timer cancels it.
        Timer& operator=(Timer&& other) noexcept;
        ~Timer();
        void cancel();

      private:
        std::unique_ptr<asio::steady_timer> timer_;
        std::shared_ptr<std::atomic<bool>> cancelled_;
    };

    struct State {
        Phase phase = Phase::idle;
        FrameDecoder decoder{VantorelProtocol::maxFrameLength};
        std::optional<ConnectionError> terminal;
        Continuation<std::exception_ptr> startContinuation;
        Continuation<std::exception_ptr, Bytes> receiveContinuation;
        bool receiveInFlight = false;
        std::optional<Timer> startTimer;
        std::optional<Timer> deadlineTimer;
        std::int64_t deadlineGeneration = 0;
        bool waitsForLocalNetwork = false;
        std::chrono::steady_clock::time_point localNetworkDeadline;
        bool localNetworkDenied = false;
        std::function<void()> onLocalNetworkDenied;
        bool finishing = false;
        bool finalPayloadProcessed = false;
        bool finishedCleanly = false;
        FinishCompletion finishCompletion;
        std::optional<Timer> finishFallback;
        std::vector<Continuation<>> closeWaiters;
    };

    // A timer whose handler runs only while the connection still exists.
    Timer scheduleTimer(std::chrono::steady_clock::time_point when,
                        std::function<void(FramedConnection&)> handler);

    void beginStart(Continuation<std::exception_ptr> continuation, Seconds timeout,
                    Seconds localNetworkTimeout, bool waitsForLocalNetwork,
                    std::function<void()> onLocalNetworkDenied);
    void beginReceive(Continuation<std::exception_ptr, Bytes> continuation);
    void beginWaitUntilClosed(Continuation<> continuation);
    void issueRead();

    // On the strand.
    void handleState(const ConnectionTransport::StateChange& change);
    void handleLocalNetworkDenied();
    void startTimedOut();
    void deadlineFired(std::int64_t generation);
    void handleRead(std::span<const std::uint8_t> content, bool isComplete, std::error_code error);
    void handleFinalSend(std::error_code error);
    // The error a send reports for a failed write, which closes the connection.
    std::exception_ptr writeFailed(std::error_code error);
    // False when the frame was refused; its completion is then on its way.
    bool handOver(std::span<const std::uint8_t> payload, SendCompletion completion, bool queueOnly);

    template <typename Handler> void closeOnCancellation(Handler& handler);

    void post(std::function<void()> work) const;

    const std::shared_ptr<ConnectionTransport> transport_;
    const ConnectionStrand strand_;
    mutable Protected<State> state_;
};

} // namespace vantorel
