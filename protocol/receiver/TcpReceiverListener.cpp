/*
 * Opens the listening sockets, accepts on them and hands each new peer to the connection handler
 * as a transport. start and cancel only post to the queue, so the handlers, flags and sockets are
 * touched there alone and need no lock; port_ has its own because port() does not go through the
 * queue. open arms one accept per socket, and accepted arms the next one, until cancel or a fatal
 * error closes the sockets.
 */
#include "protocol/receiver/TcpReceiverListener.h"

#include "protocol/transport/TcpTransport.h"

#include <asio/error.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/post.hpp>

#include <cerrno>
#include <chrono>
#include <utility>

namespace vantorel {
namespace {

using tcp = asio::ip::tcp;

// Tries before giving up on a free port that 127.0.0.1 and ::1 both have.
constexpr int loopbackPortTries = 8;

// Two error codes are equal only when both number and category match, so the errno value is tried
// in both categories.
bool isErrno(const std::error_code& error, int value) {
    return error == std::error_code(value, asio::error::get_system_category()) ||
           error == std::error_code(value, std::system_category());
}

// Failures of one accept that leave the listening socket sound.
enum class AcceptFailure { fatal, retryNow, retryLater };

// On Linux, accept also returns network errors already pending on the new connection. Those
// concern one peer, so the next accept can follow at once. A shortage of descriptors or memory
// would probably hit an immediate retry too, hence the separate answer for it.
AcceptFailure classify(const std::error_code& error) {
    for (const int value : {ECONNABORTED, EPROTO, EINTR, EPERM, ENETDOWN, ENOPROTOOPT, EHOSTDOWN, ENONET,
                            EHOSTUNREACH, EOPNOTSUPP, ENETUNREACH}) {
        if (isErrno(error, value)) {
            return AcceptFailure::retryNow;
        }
    }
    for (const int value : {EMFILE, ENFILE, ENOBUFS, ENOMEM}) {
        if (isErrno(error, value)) {
            return AcceptFailure::retryLater;
        }
    }
    return AcceptFailure::fatal;
}

std::unique_ptr<tcp::acceptor> openAcceptor(const ConnectionStrand& queue, const tcp::endpoint& endpoint,
                                            std::error_code& error) {
    auto acceptor = std::make_unique<tcp::acceptor>(queue);
    acceptor->open(endpoint.protocol(), error);
    if (!error) {
        // Lets a restarted listener bind its port while old connections on it are still in
        // TIME_WAIT. This option and v6_only have to be set before bind to count.
        acceptor->set_option(tcp::acceptor::reuse_address(true), error);
    }
    if (!error && endpoint.address().is_v6()) {
        // One socket for both families; IPv4 peers show up as ::ffff:a.b.c.d.
        acceptor->set_option(asio::ip::v6_only(!endpoint.address().is_unspecified()), error);
    }
    if (!error) {
        acceptor->bind(endpoint, error);
    }
    if (!error) {
        acceptor->listen(asio::socket_base::max_listen_connections, error);
    }
    // Returning null destroys the acceptor, which closes a half-prepared socket; the reason stays
    // in error for the caller.
    if (error) {
        return nullptr;
    }
    return acceptor;
}

} // namespace

std::shared_ptr<ReceiverListener> TcpReceiverListener::make(const ConnectionStrand& queue,
                                                            const Parameters& parameters) {
    return std::make_shared<TcpReceiverListener>(Token{}, queue, parameters);
}

TcpReceiverListener::TcpReceiverListener(Token, const ConnectionStrand& queue, const Parameters& parameters)
    : queue_(queue), parameters_(parameters) {}

std::optional<std::uint16_t> TcpReceiverListener::port() const {
    return port_.withLock([](const std::optional<std::uint16_t>& port) { return port; });
}

void TcpReceiverListener::start(StateHandler onState, ConnectionHandler onConnection) {
    asio::post(queue_, [self = shared_from_this(), onState = std::move(onState),
                        onConnection = std::move(onConnection)]() mutable {
        // A second start, or one that runs after cancel, is dropped together with its handlers and
        // reports nothing.
        if (self->cancelled_ || self->started_) {
            return;
        }
        self->started_ = true;
        self->onState_ = std::move(onState);
        self->onConnection_ = std::move(onConnection);
        self->report({State::setup, {}});
        self->open();
    });
}

void TcpReceiverListener::cancel() {
    asio::post(queue_, [self = shared_from_this()] {
        if (self->cancelled_) {
            return;
        }
        // Set before the sockets close, so an accept that had already completed but is still
        // queued is discarded by accepted. A cancel before any start has no state handler to tell,
        // and keeps that start from opening anything.
        self->cancelled_ = true;
        self->closeAcceptors();
        self->report({State::cancelled, {}});
        self->onConnection_ = nullptr;
    });
}

void TcpReceiverListener::open() {
    std::error_code error;
    if (parameters_.loopbackOnly) {
        for (int attempt = 0; attempt < loopbackPortTries; ++attempt) {
            acceptors_.clear();
            auto v4 = openAcceptor(queue_, tcp::endpoint(asio::ip::address_v4::loopback(), parameters_.port),
                                   error);
            if (!v4) {
                break;
            }
            // With port 0 only the bound socket knows the number. If the system picks 40001, ::1
            // is tried on 40001 too; if it is taken there, the next round asks for port 0 again. A
            // configured 40001 gets no second round.
            const std::uint16_t bound = v4->local_endpoint().port();
            acceptors_.push_back(std::move(v4));
            auto v6 = openAcceptor(queue_, tcp::endpoint(asio::ip::address_v6::loopback(), bound), error);
            if (v6) {
                acceptors_.push_back(std::move(v6));
                break;
            }
            // No IPv6 on this machine: 127.0.0.1 alone will do.
            if (isErrno(error, EAFNOSUPPORT) || isErrno(error, EADDRNOTAVAIL)) {
                error.clear();
                break;
            }
            // The port the system picked for 127.0.0.1 is taken on ::1: pick again.
            if (!(parameters_.port == 0 && isErrno(error, EADDRINUSE))) {
                break;
            }
        }
    } else {
        auto any = openAcceptor(queue_, tcp::endpoint(asio::ip::address_v6::any(), parameters_.port), error);
        if (!any && isErrno(error, EAFNOSUPPORT)) {
            any = openAcceptor(queue_, tcp::endpoint(asio::ip::address_v4::any(), parameters_.port), error);
        }
        if (any) {
            acceptors_.push_back(std::move(any));
        }
    }
    if (error || acceptors_.empty()) {
        closeAcceptors();
        report({State::failed, error});
        return;
    }
    // The first socket speaks for all, since the loopback pair shares one port. It is stored
    // before ready is reported, so the state handler can already read port().
    const std::uint16_t bound = acceptors_.front()->local_endpoint().port();
    port_.withLock([&](std::optional<std::uint16_t>& port) { port = bound; });
    // The accept handlers run on this same queue, so none can deliver a connection before ready
    // has been reported below.
    for (std::size_t index = 0; index < acceptors_.size(); ++index) {
        acceptNext(index);
    }
    report({State::ready, {}});
}

void TcpReceiverListener::acceptNext(std::size_t index) {
    // Accepted sockets get the io executor, not this queue: each connection makes its own strand.
    acceptors_[index]->async_accept(
        queue_.get_inner_executor(),
        [self = shared_from_this(), index](std::error_code error, tcp::socket socket) {
            self->accepted(index, error, std::move(socket));
        });
}

void TcpReceiverListener::accepted(std::size_t index, std::error_code error, tcp::socket socket) {
    if (cancelled_ || error == asio::error::operation_aborted || index >= acceptors_.size()) {
        return;
    }
    if (error) {
        switch (classify(error)) {
        case AcceptFailure::retryNow:
            acceptNext(index);
            return;
        case AcceptFailure::retryLater:
            retry_ = std::make_unique<asio::steady_timer>(queue_, std::chrono::milliseconds(100));
            retry_->async_wait([self = shared_from_this(), index](std::error_code waited) {
                if (!waited && !self->cancelled_) {
                    self->acceptNext(index);
                }
            });
            return;
        case AcceptFailure::fatal:
            // Closing the other socket aborts its accept, which accepted ignores, so that one adds
            // no second failure. The state handler is kept, and a later cancel still reports
            // cancelled.
            closeAcceptors();
            report({State::failed, error});
            return;
        }
    }
    acceptNext(index);
    if (onConnection_) {
        onConnection_(TcpTransport::accepted(std::move(socket), parameters_.tcp));
    }
}

void TcpReceiverListener::report(const StateChange& change) {
    if (!onState_) {
        return;
    }
    // A copy: the handler may cancel this listener while it runs.
    StateHandler handler = onState_;
    // cancelled is the last state: dropping the stored handler first means nothing can follow it,
    // and what it holds is released once the copy is gone.
    if (change.state == State::cancelled) {
        onState_ = nullptr;
    }
    handler(change);
}

void TcpReceiverListener::closeAcceptors() {
    std::error_code ignored;
    for (auto& acceptor : acceptors_) {
        acceptor->close(ignored);
    }
    if (retry_) {
        retry_->cancel();
    }
}

} // namespace vantorel
