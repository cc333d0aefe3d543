#pragma once

#include "protocol/support/ConnectionStrand.h"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/dispatch.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>

#include <memory>
#include <utility>

namespace vantorel {

// A suspended caller of an asynchronous operation, waiting for its one result. Resuming it
// never runs the caller on the resumer's stack: the result travels through the connection's
// strand to the caller's own executor. A continuation keeps that executor's work alive until
// it is resumed; it can be resumed only once (it is empty afterwards).
template <typename... Args> class Continuation {
  public:
    Continuation() = default;

    template <typename Handler>
    Continuation(Handler handler, ConnectionStrand strand)
        : impl_(std::make_unique<Impl<Handler>>(std::move(handler), std::move(strand))) {}

    explicit operator bool() const noexcept { return impl_ != nullptr; }

    void resume(Args... args) {
        if (!impl_) {
            return;
        }
        ConnectionStrand strand = impl_->strand;
        asio::post(strand, [impl = std::move(impl_), ... args = std::move(args)]() mutable {
            impl->complete(std::move(args)...);
        });
    }

    // For a resumer that already runs on the strand, in a handler of its own (never on the
    // stack of whoever started the operation) and outside every lock: saves the trip through
    // the strand's queue, which the round trip of every message pays for.
    void resumeOnStrand(Args... args) {
        if (auto impl = std::move(impl_)) {
            impl->complete(std::move(args)...);
        }
    }

  private:
    struct Base {
        explicit Base(ConnectionStrand strand) : strand(std::move(strand)) {}
        virtual ~Base() = default;
        virtual void complete(Args... args) = 0;
        ConnectionStrand strand;
    };

    template <typename Handler> struct Impl final : Base {
        using Executor = asio::associated_executor_t<Handler, ConnectionStrand>;

        Impl(Handler handler, ConnectionStrand strand)
            : Base(std::move(strand)), handler(std::move(handler)),
              work(asio::get_associated_executor(this->handler, this->strand)) {}

        void complete(Args... args) override {
            Executor executor = work.get_executor();
            asio::dispatch(executor, [handler = std::move(handler), work = std::move(work),
                                      ... args = std::move(args)]() mutable {
                // The operation is over: a later cancellation of the caller must not reach it.
                auto slot = asio::get_associated_cancellation_slot(handler);
                if (slot.is_connected()) {
                    slot.clear();
                }
                std::move(handler)(std::move(args)...);
            });
        }

        Handler handler;
        asio::executor_work_guard<Executor> work;
    };

    std::unique_ptr<Base> impl_;
};

} // namespace vantorel
