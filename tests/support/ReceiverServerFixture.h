/*
 * Runs a receiver server against scripted collaborators, so that a test decides what the server
 * meets and can then ask what it did. ServerTest fills an environment with factories and clocks,
 * and makeServer() passes it to the server. The factories keep a shared pointer to whatever they
 * build, which is how the test later reaches the same objects. The fakes answer through tasks
 * posted to a strand, while the test thread polls with eventually(), so results cross between
 * threads in atomics or behind a mutex. Teardown stops the server, waits for its tasks and only
 * then joins the network thread.
 */
#pragma once

// A receiver server on a network thread of its own, with scripted stand-ins for its listener,
// connections and advertiser, and clocks the test moves.

#include "support/Eventually.h"

#include "protocol/ledger/InMemoryScanLedger.h"
#include "protocol/receiver/ReceiverServer.h"
#include "protocol/transport/ConnectionError.h"
#include "protocol/wire/VantorelProtocol.h"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::servertest {

using namespace std::chrono_literals;
using tcp = asio::ip::tcp;

using testing::eventually;

// An io_context run by one thread of its own, like the app's network thread.
class NetworkThread {
  public:
    // Members are initialised in declaration order, so the work guard exists before the thread
    // calls run(). Without it run() would find nothing to do and return, and coroutines spawned
    // later would not be run.
    NetworkThread() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}
    // The join in stop() has to happen before thread_ is destroyed: destroying a joinable
    // std::thread ends the program.
    ~NetworkThread() { stop(); }

    // Nothing runs there any more once this returns.
    void stop() {
        work_.reset();
        // Makes run() return without draining the queue, so handlers still waiting are dropped
        // unrun. Must not be reached from the network thread, which would then join itself.
        io_.stop();
        // False after the first call, so an explicit stop() followed by the destructor's does
        // nothing more.
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    asio::any_io_executor executor() { return io_.get_executor(); }

    // Runs the coroutine there and waits for its result; a hang fails the test.
    template <typename T> T await(asio::awaitable<T> operation, std::chrono::milliseconds limit = 10s) {
        // An exception that leaves the coroutine is kept in the future and thrown again by get(),
        // here on the caller's thread. Calling this on the network thread would block the one
        // thread that can run the coroutine.
        auto future = asio::co_spawn(io_, std::move(operation), asio::use_future);
        // Giving up does not cancel the coroutine. It stays in io_ and may go on until stop(), so
        // whatever it refers to has to live that long.
        if (future.wait_for(limit) != std::future_status::ready) {
            throw std::runtime_error("the operation did not finish in time");
        }
        return future.get();
    }

  private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::thread thread_;
};

// Every event the server delivered, in order.
class EventLog {
  public:
    void add(const ReceiverEvent& event) {
        std::lock_guard guard(lock_);
        events_.push_back(event);
    }
    // Hands out a copy, so the caller can walk it without the lock while further events come in.
    std::vector<ReceiverEvent> all() const {
        std::lock_guard guard(lock_);
        return events_;
    }
    // Matches on the copy from all(), so the lock is not held meanwhile. as<Case>() gives null for
    // an event of another case, and the matches keep their order of delivery.
    template <typename Case> std::vector<Case> of() const {
        std::vector<Case> found;
        for (const ReceiverEvent& event : all()) {
            if (const Case* match = event.as<Case>()) {
                found.push_back(*match);
            }
        }
        return found;
    }
    // Waits until `count` events of the case have come.
    template <typename Case> bool waitFor(std::size_t count = 1, std::chrono::milliseconds limit = 5s) const {
        // Counts from the start of the log, not from this call: after one event of the case has
        // come, waiting for the next one takes a count of 2.
        return eventually([&] { return of<Case>().size() >= count; }, limit);
    }

  private:
    mutable std::mutex lock_;
    std::vector<ReceiverEvent> events_;
};

// The receiver connection's stand-in: reads frames until its peer or the server ends it, and
// records what the server asks of it.
class FakeConnection final : public ServedConnection {
  public:
    explicit FakeConnection(Context context) : context(std::move(context)) {}

    const std::shared_ptr<FramedConnection>& framed() const override { return context.framed; }

    // The loop has no exit of its own. It ends when start() or receiveFrame() throws, and the
    // catch turns that into a normal return, so the task that awaits run() sees it finish and not
    // fail.
    asio::awaitable<void> run() override {
        // Set before the first suspension, so a test sees it even while start() is still waiting
        // for the peer.
        running = true;
        try {
            co_await context.framed->start(2s);
            for (;;) {
                co_await context.framed->receiveFrame();
            }
        } catch (...) {
        }
    }
    // Only noted; unlike the end calls below it leaves the framed connection open.
    void finishRun() override { record("finishRun"); }
    void endEvicted() override { end("evicted"); }
    void endForShutdown() override { end("shutdown"); }
    void endReplaced() override { end("replaced"); }
    // The reason's raw value is part of the recorded text, so wasCalled() has to be given the
    // prefix and the value together.
    void endForRemoval(ByeReason reason) override { end("removed:" + std::string(rawValue(reason))); }
    void sendState() override { record("state"); }

    std::vector<std::string> calls() const {
        std::lock_guard guard(lock_);
        return calls_;
    }
    bool wasCalled(const std::string& call) const {
        const auto all = calls();
        return std::find(all.begin(), all.end(), call) != all.end();
    }

    // Const, so both threads can read it without the lock.
    const Context context;
    // The server admitted it and started its task.
    std::atomic<bool> running = false;

  private:
    void record(std::string call) {
        std::lock_guard guard(lock_);
        calls_.push_back(std::move(call));
    }
    // Records first and closes second: once the closing shows on the other side, the call is
    // already in the list.
    void end(std::string call) {
        record(std::move(call));
        context.framed->close(ConnectionError::closed(), true);
    }

    mutable std::mutex lock_;
    std::vector<std::string> calls_;
};

// A listener the test drives: it reports only the states it is told to (those told before it
// starts, once it starts).
class FakeListener final : public ReceiverListener, public std::enable_shared_from_this<FakeListener> {
  public:
    FakeListener(ConnectionStrand queue, Parameters parameters)
        : parameters(parameters), queue_(std::move(queue)) {}

    void start(StateHandler onState, ConnectionHandler onConnection) override {
        // Posted, not run in place, so the handlers are touched only on queue_ and onState is not
        // called from inside start().
        asio::post(queue_, [self = shared_from_this(), onState, onConnection] {
            self->onState_ = onState;
            self->onConnection_ = onConnection;
            // A second copy, because cancel() clears onConnection_ and deliver() may still need
            // the handler afterwards.
            self->lateConnection_ = onConnection;
            // Set once the handlers are in place, since waitForListener() takes it as the sign
            // that the listener can be driven.
            self->started = true;
            for (const StateChange& change : std::exchange(self->early_, {})) {
                onState(change);
            }
        });
    }
    void cancel() override {
        asio::post(queue_, [self = shared_from_this()] {
            // exchange() gives the old value, so a second cancel stops here and the cancelled
            // state is reported at most once.
            if (self->cancelled.exchange(true)) {
                return;
            }
            // The handler is taken out before it is called, so a later report() finds none and
            // cancelled is the last state it hears.
            if (auto handler = std::exchange(self->onState_, nullptr)) {
                handler({State::cancelled, {}});
            }
            self->onConnection_ = nullptr;
        });
    }
    std::optional<std::uint16_t> port() const override {
        std::lock_guard guard(lock_);
        return port_;
    }

    void report(State state, std::error_code error = {}, std::optional<std::uint16_t> port = std::nullopt) {
        asio::post(queue_, [self = shared_from_this(), state, error, port] {
            {
                // The port is stored before the state goes out, so a handler that asks for port()
                // finds it. The block ends the lock first, as port() takes the same mutex.
                std::lock_guard guard(self->lock_);
                if (port) {
                    self->port_ = port;
                }
            }
            if (!self->started) {
                self->early_.push_back({state, error});
            } else if (auto handler = self->onState_) {
                handler({state, error});
            }
        });
    }
    // A connection as the listener hands it over; `late` uses the handler even after a cancel,
    // as a callback already queued would.
    void deliver(std::shared_ptr<ConnectionTransport> transport, bool late = false) {
        // Without `late`, a connection that comes after cancel() is dropped, because onConnection_
        // is empty by then. Before the start both handlers are empty and nothing is delivered
        // either way.
        asio::post(queue_, [self = shared_from_this(), transport, late] {
            if (auto handler = late ? self->lateConnection_ : self->onConnection_) {
                handler(transport);
            }
        });
    }

    const Parameters parameters;
    std::atomic<bool> started = false;
    std::atomic<bool> cancelled = false;

  private:
    ConnectionStrand queue_;
    StateHandler onState_;
    ConnectionHandler onConnection_;
    ConnectionHandler lateConnection_;
    std::vector<StateChange> early_;
    mutable std::mutex lock_;
    std::optional<std::uint16_t> port_;
};

// An accepted connection from a peer address no test could really connect from.
class PeerTransport final : public ConnectionTransport, public std::enable_shared_from_this<PeerTransport> {
  public:
    // No peer: an endpoint that is not an IP host.
    PeerTransport(const asio::any_io_executor& executor, std::optional<tcp::endpoint> peer)
        : strand_(asio::make_strand(executor)), peer_(std::move(peer)) {}

    const ConnectionStrand& strand() const override { return strand_; }
    void start(StateHandler handler) override {
        asio::post(strand_, [self = shared_from_this(), handler = std::move(handler)] {
            if (!self->cancelled) {
                self->handler_ = handler;
                handler({State::ready, {}, false});
            }
        });
    }
    // No bytes ever arrive: a read waits in reads_ until cancel() aborts it, like a peer that
    // connects and stays silent. After the cancel nothing would empty reads_ again, so a new read
    // fails at once.
    void receive(std::size_t, ReceiveHandler handler) override {
        asio::post(strand_, [self = shared_from_this(), handler = std::move(handler)] {
            if (self->cancelled) {
                handler({}, false, asio::error::operation_aborted);
            } else {
                self->reads_.push_back(handler);
            }
        });
    }
    // Reports success without keeping the bytes, even after a cancel.
    void send(Bytes, bool, SendHandler handler) override {
        asio::post(strand_, [handler = std::move(handler)] { handler({}); });
    }
    void cancel() override {
        asio::post(strand_, [self = shared_from_this()] {
            if (self->cancelled.exchange(true)) {
                return;
            }
            // Waiting reads have to be answered, or whoever waits for one would wait for ever.
            // They end before the cancelled state is reported.
            for (auto& read : std::exchange(self->reads_, {})) {
                read({}, false, asio::error::operation_aborted);
            }
            if (auto handler = std::exchange(self->handler_, nullptr)) {
                handler({State::cancelled, {}, false});
            }
        });
    }
    std::optional<tcp::endpoint> endpoint() const override { return peer_; }
    std::optional<Path> currentPath() const override { return std::nullopt; }

    std::atomic<bool> cancelled = false;

  private:
    ConnectionStrand strand_;
    std::optional<tcp::endpoint> peer_;
    StateHandler handler_;
    std::vector<ReceiveHandler> reads_;
};

// Records what is published and lets the test fail it.
class RecordingAdvertiser final : public ServiceAdvertiser {
  public:
    struct Publication {
        Service service;
        FailureHandler onFailure;
        std::shared_ptr<std::atomic<bool>> withdrawn;
    };

    std::unique_ptr<Registration> publish(Service service, FailureHandler onFailure) override {
        // Shared by the kept publication and the registration handed out, so the test can still
        // read it after the registration is destroyed.
        auto withdrawn = std::make_shared<std::atomic<bool>>(false);
        std::optional<Failure> failure;
        {
            // The failure is copied out under the lock and the handler called after it, so a
            // handler that leads back to publications() does not lock the mutex twice.
            std::lock_guard guard(lock_);
            publications_.push_back({service, onFailure, withdrawn});
            failure = failWith;
        }
        if (failure) {
            // Runs before publish() returns: the caller hears of the failure before it holds the
            // registration.
            onFailure(*failure);
        }
        return std::make_unique<Withdrawal>(withdrawn);
    }

    std::vector<Publication> publications() const {
        std::lock_guard guard(lock_);
        return publications_;
    }

    // Set before the server publishes: every publication fails at once with it.
    std::optional<Failure> failWith;

  private:
    struct Withdrawal final : Registration {
        explicit Withdrawal(std::shared_ptr<std::atomic<bool>> flag) : flag(std::move(flag)) {}
        // Destroying the registration is what withdraws the service; there is no separate call.
        ~Withdrawal() override { *flag = true; }
        std::shared_ptr<std::atomic<bool>> flag;
    };

    mutable std::mutex lock_;
    std::vector<Publication> publications_;
};

// Clocks that move only when the test says so.
class ManualClocks {
  public:
    // Both functions hold this object's address, so it has to outlive whatever was given them.
    ReceiverClocks clocks() {
        return ReceiverClocks{[this] { return continuous_.load(); }, [this] { return wall_.load(); }};
    }
    // The wall clock counts seconds as a double: advancing by 1500ms adds 1.5 to it and the full
    // 1500ms to the continuous clock. Loading and storing are separate steps, so only one thread
    // at a time may advance.
    void advance(std::chrono::nanoseconds by) {
        continuous_ = continuous_.load() + by;
        wall_ = wall_.load() + std::chrono::duration<double>(by).count();
    }
    ContinuousClock::time_point continuousNow() const { return continuous_.load(); }
    double wallNow() const { return wall_.load(); }

  private:
    std::atomic<ContinuousClock::time_point> continuous_{
        ContinuousClock::time_point(std::chrono::hours(100))};
    std::atomic<double> wall_{1.7e9};
};

// A plain TCP client from a loopback source address of the test's choosing.
inline tcp::socket connectFrom(asio::io_context& io, const std::string& source, const tcp::endpoint& server) {
    tcp::socket socket(io);
    socket.open(server.protocol());
    socket.bind(tcp::endpoint(asio::ip::make_address(source), 0));
    socket.connect(server);
    return socket;
}

// Whether the server closed the socket (end of stream or reset) within the limit.
inline bool closedByPeer(tcp::socket& socket, std::chrono::milliseconds limit = 3s) {
    pollfd watched{socket.native_handle(), POLLIN, 0};
    // A timeout gives 0 and an error -1; both count as not closed. A hang-up or a reset wakes
    // poll() even though only POLLIN is asked for.
    if (poll(&watched, 1, static_cast<int>(limit.count())) <= 0) {
        return false;
    }
    char byte = 0;
    // End of stream gives 0 and a reset -1. A byte of data gives 1, hence false, and that byte is
    // gone from the stream.
    return recv(socket.native_handle(), &byte, 1, MSG_DONTWAIT) <= 0;
}

// A test changes the configuration or calls useFakeListeners() first, then makeServer(), then
// start(), because makeServer() is where configuration, handlers and environment are handed over.
class ServerTest : public ::testing::Test {
  protected:
    ServerTest() {
        configuration.port = 0;
        configuration.advertise = false;
        environment.connections = [this](ServedConnection::Context context) {
            auto connection = std::make_shared<FakeConnection>(std::move(context));
            // The factory may run on the network thread while the test calls connections().
            std::lock_guard guard(lock_);
            connections_.push_back(connection);
            return connection;
        };
        environment.clocks = clocks.clocks();
        handlers.event = [this](const ReceiverEvent& event) { events.add(event); };
    }

    ~ServerTest() override {
        if (server) {
            server->stop();
            // Has to happen while the network thread still runs, as the tasks can only end there.
            // The outcome is ignored, so teardown goes on even when a task lingers.
            eventually([&] { return server->activeTasks() == 0; });
        }
        // Queued events and callbacks reach into this fixture: none may run once it goes.
        network.stop();
    }

    // A second call replaces the pointer, and the destructor stops only the latest server, so a
    // test that makes two has to stop the first itself.
    ReceiverServer& makeServer() {
        server = ReceiverServer::make(network.executor(), StaticIdentity(), configuration,
                                      std::make_shared<InMemoryScanLedger>(100), handlers, environment);
        return *server;
    }

    // Scripted listeners from now on; each one made is kept.
    void useFakeListeners() {
        // Takes effect for servers made after this, since makeServer() passes the environment on.
        environment.listeners = [this](const ConnectionStrand& queue,
                                       const ReceiverListener::Parameters& parameters) {
            auto listener = std::make_shared<FakeListener>(queue, parameters);
            std::lock_guard guard(lock_);
            listeners_.push_back(listener);
            return listener;
        };
    }

    std::uint16_t start() { return network.await(server->start()); }

    // What start() threw, as a ConnectionError; none when it returned.
    std::optional<ConnectionError> startError() {
        // Only a ConnectionError is turned into a value. The std::runtime_error that await()
        // throws on a timeout passes through and fails the test.
        try {
            start();
        } catch (const ConnectionError& error) {
            return error;
        }
        return std::nullopt;
    }

    std::vector<std::shared_ptr<FakeConnection>> connections() {
        std::lock_guard guard(lock_);
        return connections_;
    }
    // The index counts from 0 in the order of making, so 1 waits for the second connection. It
    // throws because gtest's fatal assertions work only in functions that return void.
    std::shared_ptr<FakeConnection> waitForConnection(std::size_t index) {
        if (!eventually([&] { return connections().size() > index; })) {
            throw std::runtime_error("the server made no connection " + std::to_string(index));
        }
        return connections()[index];
    }
    std::vector<std::shared_ptr<FakeListener>> listeners() {
        std::lock_guard guard(lock_);
        return listeners_;
    }
    // Restarts the numbering: the next listener made is index 0 for waitForListener().
    void forgetListeners() {
        std::lock_guard guard(lock_);
        listeners_.clear();
    }
    std::shared_ptr<FakeListener> waitForListener(std::size_t index) {
        // Being made is not enough: `started` is set by a task on the listener's queue, somewhat
        // later. The size is checked first so that the index is valid.
        if (!eventually([&] { return listeners().size() > index && listeners()[index]->started; })) {
            throw std::runtime_error("the server started no listener " + std::to_string(index));
        }
        return listeners()[index];
    }

    // Needs a server from makeServer(), and takes the port from it because the configured one is
    // 0.
    tcp::endpoint serverEndpoint(const char* address = "127.0.0.1") const {
        return tcp::endpoint(asio::ip::make_address(address), server->port());
    }

    // Declared first and so destroyed last: the server below was given an executor of its
    // io_context.
    NetworkThread network;
    ManualClocks clocks;
    EventLog events;
    ReceiverConfiguration configuration{"Test Mac", "Test Mac", "1.0"};
    ReceiverServer::Environment environment;
    ReceiverServer::Handlers handlers;
    std::shared_ptr<ReceiverServer> server;
    // For the test's own client sockets.
    asio::io_context clientIo;

  private:
    // Guards both lists, which the factories fill while the test reads copies.
    std::mutex lock_;
    std::vector<std::shared_ptr<FakeConnection>> connections_;
    std::vector<std::shared_ptr<FakeListener>> listeners_;
};

} // namespace vantorel::servertest
