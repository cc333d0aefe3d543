#include "protocol/transport/TcpTransport.h"

#include <asio/bind_executor.hpp>
#include <asio/defer.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace vantorel {
namespace {

std::optional<asio::ip::tcp::endpoint> remoteEndpointOf(const asio::ip::tcp::socket& socket) {
    std::error_code error;
    auto endpoint = socket.remote_endpoint(error);
    if (error) {
        return std::nullopt;
    }
    return endpoint;
}

} // namespace

std::shared_ptr<TcpTransport> TcpTransport::accepted(asio::ip::tcp::socket socket, TcpParameters parameters) {
    return std::make_shared<TcpTransport>(Token{}, std::move(socket), std::nullopt, parameters);
}

std::shared_ptr<TcpTransport> TcpTransport::outgoing(const asio::any_io_executor& executor,
                                                     const asio::ip::tcp::endpoint& endpoint,
                                                     TcpParameters parameters) {
    return std::make_shared<TcpTransport>(Token{}, asio::ip::tcp::socket(executor), endpoint, parameters);
}

TcpTransport::TcpTransport(Token, asio::ip::tcp::socket socket, std::optional<asio::ip::tcp::endpoint> target,
                           TcpParameters parameters)
    : strand_(asio::make_strand(socket.get_executor())), socket_(std::move(socket)), target_(target),
      endpoint_(target ? target : remoteEndpointOf(socket_)), parameters_(parameters) {}

std::optional<TcpTransport::Path> TcpTransport::currentPath() const {
    return path_.withLock([](const std::optional<Path>& path) { return path; });
}

void TcpTransport::report(const StateChange& change) {
    if (!stateHandler_) {
        return;
    }
    // A copy: the handler may be dropped while it runs.
    StateHandler handler = stateHandler_;
    if (change.state == State::cancelled) {
        stateHandler_ = nullptr;
    }
    handler(change);
}

void TcpTransport::becomeReady() {
    try {
        parameters_.applyTo(socket_.native_handle());
    } catch (const std::system_error& failure) {
        report({State::failed, failure.code(), false});
        return;
    }
    std::error_code ignored;
    Path path{socket_.local_endpoint(ignored), remoteEndpointOf(socket_)};
    if (ignored) {
        path.local.reset();
    }
    path_.withLock([&](std::optional<Path>& current) { current = std::move(path); });
    report({State::ready, {}, false});
}

void TcpTransport::start(StateHandler handler) {
    asio::post(strand_, [self = shared_from_this(), handler = std::move(handler)]() mutable {
        if (self->cancelled_) {
            return;
        }
        self->stateHandler_ = std::move(handler);
        if (!self->target_) {
            self->becomeReady();
            return;
        }
        self->report({State::preparing, {}, false});
        std::error_code error;
        self->socket_.open(self->target_->protocol(), error);
        if (error) {
            self->report({State::failed, error, false});
            return;
        }
        // The options go on before the connection exists, so even its first segment has them.
        try {
            self->parameters_.applyTo(self->socket_.native_handle());
        } catch (const std::system_error& failure) {
            self->report({State::failed, failure.code(), false});
            return;
        }
        self->socket_.async_connect(*self->target_,
                                    asio::bind_executor(self->strand_, [self](std::error_code error) {
                                        if (self->cancelled_) {
                                            return;
                                        }
                                        if (error) {
                                            self->report({State::failed, error, false});
                                        } else {
                                            self->becomeReady();
                                        }
                                    }));
    });
}

void TcpTransport::receive(std::size_t maximumLength, ReceiveHandler handler) {
    // Only one read is ever outstanding, so running it at once when already on the strand
    // overtakes nothing.
    asio::dispatch(
        strand_, [self = shared_from_this(), maximumLength, handler = std::move(handler)]() mutable {
            if (self->readBuffer_.size() < maximumLength) {
                self->readBuffer_.resize(maximumLength);
            }
            self->socket_.async_read_some(
                asio::buffer(self->readBuffer_.data(), maximumLength),
                asio::bind_executor(self->strand_, [self, handler = std::move(handler)](std::error_code error,
                                                                                        std::size_t count) {
                    if (error == asio::error::eof) {
                        handler({}, true, {});
                    } else if (error) {
                        handler({}, false, error);
                    } else {
                        handler(std::span<const std::uint8_t>(self->readBuffer_.data(), count), false, {});
                    }
                }));
        });
}

void TcpTransport::send(Bytes data, bool final, SendHandler handler) {
    // Deferred, never written on the caller's stack: callers may hand frames over under a lock,
    // and the network is never touched under one. On the strand, deferring costs no trip
    // through the shared queue.
    queue(std::move(data), final, std::move(handler));
    asio::defer(strand_, [self = shared_from_this()] { self->writeQueued(); });
}

void TcpTransport::queue(Bytes data, bool final, SendHandler handler) {
    // Queued here in call order; the strand takes whatever has been queued when it gets there.
    submitted_.withLock([&](std::deque<PendingWrite>& submitted) {
        submitted.push_back({std::move(data), final, std::move(handler)});
    });
}

void TcpTransport::write() {
    // The caller holds no lock: on the strand, or with the strand free on a thread of its
    // io_context, the write starts at once and saves a pass through the scheduler. Completions
    // still arrive later, from the reactor.
    asio::dispatch(strand_, [self = shared_from_this()] { self->writeQueued(); });
}

void TcpTransport::writeQueued() {
    if (writing_) {
        return;
    }
    submitted_.withLock([&](std::deque<PendingWrite>& submitted) {
        std::move(submitted.begin(), submitted.end(), std::back_inserter(writes_));
        submitted.clear();
    });
    if (writes_.empty()) {
        return;
    }
    // Everything queued goes out in one gathered write, up to and including a final frame.
    std::size_t count = 0;
    bool final = false;
    for (const PendingWrite& write : writes_) {
        count += 1;
        if (write.final) {
            final = true;
            break;
        }
    }
    writing_ = true;
    auto completion = asio::bind_executor(
        strand_, [self = shared_from_this(), count, final](std::error_code error, std::size_t) {
            self->writingDone(count, final, error);
        });
    if (count == 1) {
        // The usual case, without gathering.
        asio::async_write(socket_, asio::buffer(writes_.front().data), std::move(completion));
        return;
    }
    std::vector<asio::const_buffer> buffers;
    buffers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        buffers.emplace_back(asio::buffer(writes_[i].data));
    }
    asio::async_write(socket_, buffers, std::move(completion));
}

void TcpTransport::writingDone(std::size_t count, bool final, std::error_code error) {
    writing_ = false;
    if (!error && final) {
        socket_.shutdown(asio::ip::tcp::socket::shutdown_send, error);
    }
    if (count == 1) {
        SendHandler handler = std::move(writes_.front().handler);
        writes_.pop_front();
        writeQueued();
        handler(error);
        return;
    }
    std::vector<SendHandler> handlers;
    handlers.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        handlers.push_back(std::move(writes_.front().handler));
        writes_.pop_front();
    }
    writeQueued();
    for (SendHandler& handler : handlers) {
        handler(error);
    }
}

void TcpTransport::cancel() {
    asio::post(strand_, [self = shared_from_this()] {
        if (self->cancelled_) {
            return;
        }
        self->cancelled_ = true;
        std::error_code ignored;
        self->socket_.close(ignored);
        self->report({State::cancelled, {}, false});
    });
}

} // namespace vantorel
