#pragma once

#include "protocol/receiver/ReceiverListener.h"
#include "protocol/support/Protected.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace vantorel {

// The live listener: one dual-stack socket on every address (IPv4 peers arrive as mapped IPv6
// addresses, which the connections unmap), or 127.0.0.1 and ::1 on one port for loopbackOnly.
// Binding happens at start; a port that cannot be bound is reported as `failed` with the
// system's error. Everything runs on the queue it was made with.
class TcpReceiverListener final : public ReceiverListener,
                                  public std::enable_shared_from_this<TcpReceiverListener> {
    struct Token {};

  public:
    static std::shared_ptr<ReceiverListener> make(const ConnectionStrand& queue,
                                                  const Parameters& parameters);

    TcpReceiverListener(Token, const ConnectionStrand& queue, const Parameters& parameters);

    void start(StateHandler onState, ConnectionHandler onConnection) override;
    void cancel() override;
    std::optional<std::uint16_t> port() const override;

  private:
    // On the queue.
    void open();
    void acceptNext(std::size_t index);
    void accepted(std::size_t index, std::error_code error, asio::ip::tcp::socket socket);
    void report(const StateChange& change);
    void closeAcceptors();

    const ConnectionStrand queue_;
    const Parameters parameters_;
    StateHandler onState_;
    ConnectionHandler onConnection_;
    std::vector<std::unique_ptr<asio::ip::tcp::acceptor>> acceptors_;
    // Waits out a shortage of descriptors or buffers before accepting again.
    std::unique_ptr<asio::steady_timer> retry_;
    bool started_ = false;
    bool cancelled_ = false;
    // Read from any thread.
    mutable Protected<std::optional<std::uint16_t>> port_{std::nullopt};
};

} // namespace vantorel
