#pragma once

#include "protocol/support/Protected.h"
#include "protocol/transport/ConnectionTransport.h"
#include "protocol/transport/TcpParameters.h"

#include <asio/ip/tcp.hpp>

#include <deque>
#include <memory>

namespace vantorel {

// The live transport: one TCP socket, touched only on its strand. Writes queue behind each other
// and leave in call order; pending operations hold the transport until they complete.
class TcpTransport final : public ConnectionTransport, public std::enable_shared_from_this<TcpTransport> {
    struct Token {};

  public:
    // A socket from an acceptor; ready as soon as it is started.
    static std::shared_ptr<TcpTransport> accepted(asio::ip::tcp::socket socket, TcpParameters parameters);
    // A new connection towards the endpoint, made when it is started.
    static std::shared_ptr<TcpTransport> outgoing(const asio::any_io_executor& executor,
                                                  const asio::ip::tcp::endpoint& endpoint,
                                                  TcpParameters parameters);

    TcpTransport(Token, asio::ip::tcp::socket socket, std::optional<asio::ip::tcp::endpoint> target,
                 TcpParameters parameters);

    const ConnectionStrand& strand() const override { return strand_; }
    void start(StateHandler handler) override;
    void receive(std::size_t maximumLength, ReceiveHandler handler) override;
    void send(Bytes data, bool final, SendHandler handler) override;
    void queue(Bytes data, bool final, SendHandler handler) override;
    void write() override;
    void cancel() override;
    std::optional<asio::ip::tcp::endpoint> endpoint() const override { return endpoint_; }
    std::optional<Path> currentPath() const override;

  private:
    struct PendingWrite {
        Bytes data;
        bool final;
        SendHandler handler;
    };

    // Everything below runs on the strand.
    void report(const StateChange& change);
    void becomeReady();
    void writeQueued();
    void writingDone(std::size_t count, bool final, std::error_code error);

    ConnectionStrand strand_;
    asio::ip::tcp::socket socket_;
    // Outgoing: where to connect; accepted: none (the socket is connected already).
    const std::optional<asio::ip::tcp::endpoint> target_;
    const std::optional<asio::ip::tcp::endpoint> endpoint_;
    const TcpParameters parameters_;
    StateHandler stateHandler_;
    bool cancelled_ = false;
    Bytes readBuffer_;
    std::deque<PendingWrite> writes_;
    bool writing_ = false;
    // Writes handed over from any thread and not yet taken by the strand.
    Protected<std::deque<PendingWrite>> submitted_{{}};
    // Read from any thread.
    mutable Protected<std::optional<Path>> path_{std::nullopt};
};

} // namespace vantorel
