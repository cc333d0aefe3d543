/*
 * Runs the receiving end: it opens a listener, decides which accepted connections may stay, and
 * runs each admitted one as a coroutine until its transport has closed. A start ends in
 * finishStart, whether through the listener, its failure or the timer, and stopWithError takes the
 * run apart again. An accepted connection passes through accept and admit into the pending list,
 * moves to the sessions through admitSession, and leaves through removeConnection. Shared data
 * sits in one locked State, and a generation number tells callbacks of an ended run from those of
 * the current one. Methods collect what they need under the lock and then cancel, end or notify
 * outside it.
 */
#include "protocol/receiver/ReceiverServer.h"

#include "protocol/receiver/ReceiverConnection.h"

#include "core/base/Unicode.h"
#include "protocol/receiver/TcpReceiverListener.h"
#include "protocol/support/ProtocolLog.h"
#include "protocol/transport/ConnectionError.h"
#include "protocol/wire/VantorelProtocol.h"

#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

namespace vantorel {
namespace {

// A longer host list given to makePairingPayload is cut from the end: of 11 hosts the first 8
// stay, so callers should put the most useful ones first.
constexpr std::size_t maxPairingHosts = 8;

// Keeps a configured limit of zero or less from reaching code that needs room for one. With a
// limit of 0 the eviction loop in admit could not stop on an empty list, since 0 < 0 is false, and
// would go on to use a null victim.
std::int64_t atLeastOne(std::int64_t limit) {
    return std::max<std::int64_t>(1, limit);
}

// Turns configured seconds into a timer duration that cannot overflow: with nanosecond ticks the
// upper bound of 1e9 seconds is 1e18, below the 64-bit maximum of about 9.2e18. Negative values
// become 0, so the timer expires at once.
std::chrono::steady_clock::duration steadySeconds(double seconds) {
    // std::clamp would pass NaN through, because its comparisons are all false, and converting NaN
    // to an integer count is undefined.
    if (std::isnan(seconds)) {
        seconds = 0;
    }
    seconds = std::clamp(seconds, 0.0, 1e9);
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds));
}

// Names compare as the app shows them: canonically equal after case folding.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
    // Going to upper case first joins letters that share one capital: both Greek small sigmas
    // become the same capital, so the lowercased results agree too.
    return unicode::canonicallyEqual(unicode::lowercased(unicode::uppercased(a)),
                                     unicode::lowercased(unicode::uppercased(b)));
}

// Wraps the error for a continuation without throwing it here; the awaiting coroutine gets it as
// an exception.
std::exception_ptr thrown(const ConnectionError& error) {
    return std::make_exception_ptr(error);
}

} // namespace

// Everything that changes after construction and is shared between threads. It is reached through
// Protected::withLock, and helpers that take a State& expect their caller to hold that lock.
struct ReceiverServer::State {
    explicit State(ReceiverConfiguration configuration) : configuration(std::move(configuration)) {}

    ReceiverConfiguration configuration;
    // Raised by each new start and each stop. If a start makes it 1 and a stop makes it 2, a late
    // timer or listener callback that carries 1 no longer matches and does nothing.
    std::int64_t generation = 0;
    std::shared_ptr<ReceiverListener> listener;
    // The published service of the current run.
    std::unique_ptr<ServiceAdvertiser::Registration> advertisement;
    // Set once a start has succeeded; while a start is still under way it is false and
    // startContinuation is set instead.
    bool isRunning = false;
    std::uint16_t port = 0;
    // Holds the caller of a start in progress. Whoever moves it out under the lock settles the
    // start, so it is resumed once however many outcomes race.
    Continuation<std::exception_ptr, std::uint16_t> startContinuation;
    // Only touched on the listener queue once armed.
    std::shared_ptr<asio::steady_timer> startTimer;
    // At most one pairing secret exists at a time. Expiry does not clear it; readers check isValid
    // against the wall clock.
    std::optional<PairingSecret> pairing;
    // Every admitted connection, pending or in a session, from admit until its task removes it or
    // a stop clears the map. The raw pointer key allows lookup by a plain reference, and the value
    // keeps that pointer valid.
    std::unordered_map<const ServedConnection*, std::shared_ptr<ServedConnection>> connections;
    // Admitted connections without a session, oldest first. pendingVictim depends on this order.
    std::vector<PendingEntry> pending;
    // Keyed by device id, so a device has one session at most; a later connection takes over the
    // entry.
    std::unordered_map<std::string, std::shared_ptr<ServedConnection>> sessions;
    // Like the buckets and observed keys below, this outlives a stop, so restarting the receiver
    // does not wipe a source's recorded failures.
    SourceThrottle throttle;
    std::unordered_map<std::string, TokenBucket> buckets;
    std::set<Bytes> observedDeviceKeys;
    std::int64_t activeTasks = 0;
};

std::shared_ptr<ReceiverServer> ReceiverServer::make(asio::any_io_executor executor, StaticIdentity identity,
                                                     ReceiverConfiguration configuration,
                                                     std::shared_ptr<ScanLedger> ledger, Handlers handlers,
                                                     Environment environment) {
    return std::make_shared<ReceiverServer>(Token{}, std::move(executor), std::move(identity),
                                            std::move(configuration), std::move(ledger), std::move(handlers),
                                            std::move(environment));
}

// The strands are made from the executor_ member because the parameter has already been moved from
// by then.
ReceiverServer::ReceiverServer(Token, asio::any_io_executor executor, StaticIdentity identity,
                               ReceiverConfiguration configuration, std::shared_ptr<ScanLedger> ledger,
                               Handlers handlers, Environment environment)
    : executor_(std::move(executor)), identity_(std::move(identity)), ledger_(std::move(ledger)),
      handlers_(std::move(handlers)), environment_([&] {
          // Fills the gaps a caller left before the environment is stored, so later code can call
          // listeners and interfaces without checking. The advertiser and connections entries may
          // stay empty and are checked where they are used.
          if (!environment.listeners) {
              environment.listeners = TcpReceiverListener::make;
          }
          if (!environment.interfaces) {
              environment.interfaces = LocalInterface::enumerate;
          }
          return std::move(environment);
      }()),
      deviceLocks_(std::make_shared<KeyedAsyncLock>()), listenerQueue_(asio::make_strand(executor_)),
      eventQueue_(asio::make_strand(executor_)),
      state_(std::make_unique<Protected<State>>(State(std::move(configuration)))) {}

// Both are moved out first so that cancelling the listener and withdrawing the service happen
// without the lock. The advertisement is withdrawn when the local goes out of scope.
ReceiverServer::~ReceiverServer() {
    std::shared_ptr<ReceiverListener> listener;
    std::unique_ptr<ServiceAdvertiser::Registration> advertisement;
    state_->withLock([&](State& s) {
        listener = std::move(s.listener);
        advertisement = std::move(s.advertisement);
    });
    if (listener) {
        listener->cancel();
    }
}

// Events.

void ReceiverServer::emit(ReceiverEvent event) {
    // The handler is copied into the posted work, so an event still reaches the application if the
    // server is gone by then. Posting also keeps application code off the caller's stack, and the
    // strand runs one event at a time.
    auto handler = handlers_.event;
    if (!handler) {
        return;
    }
    asio::post(eventQueue_, [handler = std::move(handler), event = std::move(event)] { handler(event); });
}

// Start and stop.

asio::awaitable<std::uint16_t> ReceiverServer::start() {
    // With use_awaitable the work begins when the result is awaited, not when start is called. The
    // lambda therefore holds a strong reference that keeps the server alive until then.
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, std::uint16_t)>(
        [self = shared_from_this()](auto handler) {
            self->beginStart(
                Continuation<std::exception_ptr, std::uint16_t>(std::move(handler), self->listenerQueue_));
        },
        asio::use_awaitable);
}

// Settles the request in one of three ways: an already running server answers with its port, a
// start under way makes this one fail, and otherwise a new run begins. The choice is made under
// the lock, so two simultaneous callers cannot both open a listener.
void ReceiverServer::beginStart(Continuation<std::exception_ptr, std::uint16_t> continuation) {
    std::optional<std::uint16_t> runningPort;
    bool alreadyStarting = false;
    state_->withLock([&](State& s) {
        if (s.isRunning) {
            runningPort = s.port;
            return;
        }
        if (s.startContinuation) {
            alreadyStarting = true;
            return;
        }
        // Only this path moves the continuation away; on the two early returns it is still held
        // here and is resumed below, after the lock is released.
        s.startContinuation = std::move(continuation);
        const std::int64_t generation = ++s.generation;
        auto timer =
            std::make_shared<asio::steady_timer>(listenerQueue_, steadySeconds(s.configuration.startTimeout));
        // The timer holds the server weakly, so a pending timeout does not prolong its life. The
        // generation keeps a timeout of an earlier start from failing a later one.
        timer->async_wait([weak = weak_from_this(), generation](std::error_code error) {
            // An error here means the timer was cancelled because the start was settled or
            // stopped.
            if (error) {
                return;
            }
            if (auto self = weak.lock()) {
                self->finishStart(generation, 0, thrown(ConnectionError::timeout()));
            }
        });
        s.startTimer = std::move(timer);
    });
    if (runningPort) {
        continuation.resume(nullptr, *runningPort);
    } else if (alreadyStarting) {
        continuation.resume(thrown(ConnectionError::failed("start already in progress")), 0);
    } else {
        openListener(std::nullopt);
    }
}

// Without an override the configured port is used; an override of 0 asks for any port. Failure on
// a fixed port leads to one retry with 0, and failure with 0 ends the start, so the recursion is
// at most one level deep.
void ReceiverServer::openListener(std::optional<std::uint16_t> portOverride) {
    const auto [configuration, generation] =
        state_->withLock([](State& s) { return std::pair(s.configuration, s.generation); });
    const std::uint16_t port = portOverride.value_or(configuration.port);
    ReceiverListener::Parameters parameters{port, makeTCPParameters(configuration.allowPeerToPeer),
                                            configuration.loopbackOnly};
    std::shared_ptr<ReceiverListener> listener;
    try {
        listener = environment_.listeners(listenerQueue_, parameters);
        // A factory that returns null is treated like one that throws, so both share the fallback
        // below.
        if (!listener) {
            throw std::runtime_error("no listener");
        }
    } catch (const std::exception& failure) {
        if (port != 0) {
            openListener(0);
        } else {
            finishStart(generation, 0, thrown(ConnectionError::failed(failure.what())));
        }
        return;
    }
    // The start may have timed out or been stopped while the listener was being made. Storing it
    // before it is started lets a stop from here on find and cancel it.
    const bool current = state_->withLock([&](State& s) {
        if (s.generation != generation || !s.startContinuation) {
            return false;
        }
        s.listener = listener;
        return true;
    });
    if (!current) {
        listener->cancel();
        return;
    }
    // The listener keeps these handlers, so a strong reference to it in them would form a cycle.
    // The server is held weakly for the same reason, as it owns the listener.
    std::weak_ptr<ReceiverListener> weakListener = listener;
    listener->start(
        [weak = weak_from_this(), weakListener, port,
         generation](const ReceiverListener::StateChange& change) {
            auto self = weak.lock();
            auto listener = weakListener.lock();
            if (self && listener) {
                self->listenerStateChanged(listener, change, port, generation);
            }
        },
        [weak = weak_from_this(), generation](std::shared_ptr<ConnectionTransport> transport) {
            if (auto self = weak.lock()) {
                self->accept(std::move(transport), generation);
            } else {
                // With the server gone nobody else will take this connection, so it is cancelled
                // rather than left open.
                transport->cancel();
            }
        });
}

// Maps listener states to the outcome of a start or, once running, to a stop. waiting and ready
// can both report success; the second report finds no continuation in finishStart and changes
// nothing.
void ReceiverServer::listenerStateChanged(const std::shared_ptr<ReceiverListener>& listener,
                                          const ReceiverListener::StateChange& change, std::uint16_t port,
                                          std::int64_t generation) {
    using State = ReceiverListener::State;
    switch (change.state) {
    case State::waiting:
        // Listening without a usable path yet: the start is complete once the port is known.
        if (const auto bound = listener->port(); bound && *bound != 0) {
            finishStart(generation, *bound, nullptr);
        }
        return;
    case State::ready:
        finishStart(generation, listener->port().value_or(0), nullptr);
        return;
    case State::failed:
        break;
    case State::setup:
    case State::cancelled:
        return;
    }

    bool starting = false;
    bool isCurrent = false;
    state_->withLock([&](ReceiverServer::State& s) {
        // Tells a failure during the start from one in a running server. isCurrent is kept apart
        // because a listener already replaced by the any-port fallback may still report, and must
        // not fail the start that its successor is serving.
        starting = s.generation == generation && s.startContinuation && s.listener;
        isCurrent = s.listener == listener;
    });
    const std::string text = change.error.message();
    listener->cancel();
    if (starting) {
        if (!isCurrent) {
            return;
        }
        // The port test ends the chain: the replacement is opened with port 0, so if it fails as
        // well the start fails instead of trying again.
        if (port != 0 && isPortUnavailable(change.error)) {
            receiverLogger().notice("port " + std::to_string(port) + " unavailable, using any port");
            openListener(0);
        } else {
            finishStart(generation, 0, thrown(ConnectionError::failed(text)));
        }
        return;
    }
    // Asked anew, since the lock was released after the first check and a stop may have come in
    // between. A failure of the current listener ends the whole run, and its text becomes the
    // reason in the Stopped event.
    const bool stops = state_->withLock(
        [&](ReceiverServer::State& s) { return s.generation == generation && s.listener == listener; });
    if (stops) {
        stopWithError(text);
    }
}

// The single end of a start, reached from the listener, a failed open and the timer. The first
// caller with the right generation takes the continuation; later ones return without effect. On
// success error is null and port is the bound one.
void ReceiverServer::finishStart(std::int64_t generation, std::uint16_t port, std::exception_ptr error) {
    Continuation<std::exception_ptr, std::uint16_t> continuation;
    std::shared_ptr<asio::steady_timer> timer;
    std::shared_ptr<ReceiverListener> listener;
    bool advertises = false;
    state_->withLock([&](State& s) {
        if (s.generation != generation || !s.startContinuation) {
            return;
        }
        continuation = std::move(s.startContinuation);
        timer = std::move(s.startTimer);
        if (error) {
            // A failed start takes the listener with it, leaving isRunning false, so a later start
            // can begin afresh.
            listener = std::move(s.listener);
        } else {
            s.isRunning = true;
            s.port = port;
            advertises = s.configuration.advertise;
        }
    });
    if (!continuation) {
        return;
    }
    if (timer) {
        // The timer is not thread-safe, and this method may run off the listener queue, so the
        // cancel is posted to the queue the timer belongs to. The lambda keeps the timer alive
        // until then.
        asio::post(listenerQueue_, [timer] { timer->cancel(); });
    }
    if (listener) {
        listener->cancel();
    }
    // The starter is resumed before the Listening event is posted, and a failed start posts no
    // event from here.
    continuation.resume(error, error ? 0 : port);
    if (error) {
        return;
    }
    emit(ReceiverEvent::Listening{port});
    if (advertises) {
        advertise(generation, port);
    }
}

// Publishes the service for one run. A failure is reported as an event and leaves the server
// running, since connections to its port do not depend on being advertised.
void ReceiverServer::advertise(std::int64_t generation, std::uint16_t port) {
    if (!environment_.advertiser) {
        emit(ReceiverEvent::AdvertisingFailed{false, "no advertiser on this system"});
        return;
    }
    const ReceiverConfiguration configuration = this->configuration();
    ServiceAdvertiser::Service service{truncatedServiceName(configuration.serviceName),
                                       std::string(VantorelProtocol::serviceType),
                                       port,
                                       {{"v", "1"}, {"id", identity_.computerId()}},
                                       configuration.loopbackOnly};
    auto registration = environment_.advertiser->publish(
        std::move(service), [weak = weak_from_this(), generation](const ServiceAdvertiser::Failure& failure) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // A failure reported after a stop or a new start belongs to an earlier run and is
            // dropped.
            const bool current = self->state_->withLock([&](State& s) { return s.generation == generation; });
            if (current) {
                self->emit(ReceiverEvent::AdvertisingFailed{failure.denied, failure.text});
            }
        });
    // A stop that came while publishing withdraws the service at once.
    state_->withLock([&](State& s) {
        if (s.generation == generation && s.isRunning) {
            // Swapping leaves any unwanted registration in the local, so it is destroyed when the
            // function returns, outside the lock.
            std::swap(s.advertisement, registration);
        }
    });
}

void ReceiverServer::stop() {
    stopWithError(std::nullopt);
}

// Ends the run from any state. Everything is taken out of the state in one locked step, so no
// other thread sees a half-stopped server, and is then ended without the lock, which leaves
// connections free to call back in. A pairing secret is kept.
void ReceiverServer::stopWithError(std::optional<std::string> reason) {
    bool wasActive = false;
    std::shared_ptr<ReceiverListener> listener;
    std::unique_ptr<ServiceAdvertiser::Registration> advertisement;
    Continuation<std::exception_ptr, std::uint16_t> continuation;
    std::shared_ptr<asio::steady_timer> timer;
    std::vector<std::shared_ptr<ServedConnection>> connections;
    state_->withLock([&](State& s) {
        wasActive = s.isRunning || s.startContinuation;
        // From here on, callbacks of the old run fail their generation check, including an accept
        // already on its way.
        ++s.generation;
        listener = std::move(s.listener);
        advertisement = std::move(s.advertisement);
        continuation = std::move(s.startContinuation);
        timer = std::move(s.startTimer);
        s.isRunning = false;
        s.port = 0;
        connections.reserve(s.connections.size());
        for (auto& [key, connection] : s.connections) {
            connections.push_back(std::move(connection));
        }
        s.connections.clear();
        s.pending.clear();
        s.sessions.clear();
    });
    if (timer) {
        asio::post(listenerQueue_, [timer] { timer->cancel(); });
    }
    if (listener) {
        listener->cancel();
    }
    advertisement.reset();
    continuation.resume(thrown(ConnectionError::closed()), 0);
    for (const auto& connection : connections) {
        connection->endForShutdown();
    }
    // Stopping an idle server posts no event, so repeated stops yield one Stopped. A start that
    // was still under way counts as active.
    if (wasActive) {
        emit(ReceiverEvent::Stopped{std::move(reason)});
    }
}

// Application-facing reads and operations.

bool ReceiverServer::isRunning() const {
    return state_->withLock([](const State& s) { return s.isRunning; });
}

// Reads 0 while the server is stopped or still starting.
std::uint16_t ReceiverServer::port() const {
    return state_->withLock([](const State& s) { return s.port; });
}

bool ReceiverServer::hasActivePairing() const {
    const double now = environment_.clocks.wall();
    return state_->withLock([&](const State& s) { return s.pairing && s.pairing->isValid(now); });
}

std::set<std::string> ReceiverServer::connectedDeviceIds() const {
    return state_->withLock([](const State& s) {
        std::set<std::string> ids;
        for (const auto& [id, connection] : s.sessions) {
            ids.insert(id);
        }
        return ids;
    });
}

// The change runs under the lock. New values count from their next use: admission limits at the
// next connection, the listening port at the next start, while accepted connections keep the
// heartbeat budget they were made with.
void ReceiverServer::updateConfiguration(const std::function<void(ReceiverConfiguration&)>& change) {
    state_->withLock([&](State& s) { change(s.configuration); });
}

ReceiverConfiguration ReceiverServer::configuration() const {
    return state_->withLock([](const State& s) { return s.configuration; });
}

std::vector<LocalInterface> ReceiverServer::interfaces() const {
    return environment_.interfaces();
}

// Makes a new secret and stores it in place of any earlier one, so a previously shown code can no
// longer be claimed. The server need not be running.
ReceiverServer::PairingOffer ReceiverServer::makePairingPayload(std::vector<std::string> hosts,
                                                                double lifetime) {
    PairingSecret secret(lifetime, environment_.clocks.wall());
    std::uint16_t port = 0;
    bool running = false;
    std::string computerName;
    state_->withLock([&](State& s) {
        s.pairing = secret;
        running = s.isRunning;
        // The bound port wins because it can differ from the configured one. With 0 configured and
        // 50123 bound, the payload says 50123; when stopped it falls back to the default port.
        if (s.isRunning && s.port != 0) {
            port = s.port;
        } else if (s.configuration.port != 0) {
            port = s.configuration.port;
        } else {
            port = VantorelProtocol::defaultPort;
        }
        computerName = s.configuration.computerName;
    });
    if (!running) {
        receiverLogger().notice("pairing code made while the receiver is not running");
    }
    if (hosts.size() > maxPairingHosts) {
        hosts.resize(maxPairingHosts);
    }
    PairingPayload payload{identity_.publicKey(), secret.secret(), std::move(hosts), port,
                           sanitizedName(computerName, VantorelProtocol::maxComputerNameLength)};
    return PairingOffer{std::move(payload), secret.expiresAt()};
}

void ReceiverServer::cancelPairing() {
    state_->withLock([](State& s) { s.pairing.reset(); });
}

// Takes strong references under the lock and sends after releasing it, so a session that ends
// meanwhile stays valid during its call.
void ReceiverServer::broadcastState() {
    const auto sessions = state_->withLock([](const State& s) {
        std::vector<std::shared_ptr<ServedConnection>> connections;
        for (const auto& [id, connection] : s.sessions) {
            connections.push_back(connection);
        }
        return connections;
    });
    for (const auto& connection : sessions) {
        connection->sendState();
    }
}

// Ends what a device has open, both its session and connections still waiting. A waiting one is
// found by the key stored through notePendingRemoteStatic; before that its key is empty and does
// not match.
void ReceiverServer::removeDevice(std::span<const std::uint8_t> publicKey, ByeReason reason) {
    const std::string deviceId = keyId(publicKey);
    const Bytes key(publicKey.begin(), publicKey.end());
    const auto collected = state_->withLock([&](const State& s) {
        std::vector<std::shared_ptr<ServedConnection>> connections;
        for (const PendingEntry& entry : s.pending) {
            if (entry.remoteStatic == key) {
                connections.push_back(entry.connection);
            }
        }
        // The search of the collected list ensures a connection is ended once even if it appears
        // in both places.
        if (const auto session = s.sessions.find(deviceId);
            session != s.sessions.end() &&
            std::find(connections.begin(), connections.end(), session->second) == connections.end()) {
            connections.push_back(session->second);
        }
        return connections;
    });
    for (const auto& connection : collected) {
        connection->endForRemoval(reason);
    }
}

// Searches the keys seen through observeDeviceKey, not a full device list. The keys are copied so
// that the application's trustedDevice handler runs without the lock.
bool ReceiverServer::nameAlreadyPaired(const std::string& name,
                                       std::span<const std::uint8_t> askingKey) const {
    const auto keys = state_->withLock([](const State& s) { return s.observedDeviceKeys; });
    if (!handlers_.trustedDevice) {
        return false;
    }
    for (const Bytes& key : keys) {
        // The asking device is skipped, so pairing again under its own name is no clash. Devices
        // with removedAt set do not block a name either.
        if (std::ranges::equal(key, askingKey)) {
            continue;
        }
        const auto device = handlers_.trustedDevice(key);
        if (device && !device->removedAt && sameNameIgnoringCase(device->name, name)) {
            return true;
        }
    }
    return false;
}

std::int64_t ReceiverServer::activeTasks() const {
    return state_->withLock([](const State& s) { return s.activeTasks; });
}

// Admission.

const ReceiverServer::PendingEntry*
ReceiverServer::pendingVictim(const std::vector<const PendingEntry*>& entries) {
    for (const PendingEntry* entry : entries) {
        if (!entry->inApproval) {
            return entry;
        }
    }
    return entries.empty() ? nullptr : entries.front();
}

// Checks an accepted connection in stages: it needs a remote address, must be local if the
// configuration says so, and must pass admit. The first failing stage closes it.
void ReceiverServer::accept(std::shared_ptr<ConnectionTransport> transport, std::int64_t generation) {
    auto framed = FramedConnection::make(std::move(transport));
    const auto address = framed->remoteAddress();
    if (!address) {
        framed->close(ConnectionError::closed(), true);
        return;
    }
    const std::string host = address->description();
    const auto [acceptOnlyLocalPeers, heartbeatInterval] = state_->withLock([](const State& s) {
        return std::pair(s.configuration.acceptOnlyLocalPeers, s.configuration.heartbeatInterval);
    });
    const bool local =
        address->isLocal() || LocalInterface::isLocalPeer(*address, std::nullopt, interfaces());
    if (acceptOnlyLocalPeers && !local) {
        framed->close(ConnectionError::closed(), true);
        emit(ReceiverEvent::Refused{host, "not local"});
        return;
    }
    // This string is what admit compares, both for the throttle and for the per-source limit.
    const std::string source = address->logDescription(local);
    ServedConnection::Context context{
        framed,
        host,
        *address,
        source,
        shared_from_this(),
        PingBudget::forHeartbeat(heartbeatInterval, environment_.clocks.continuous())};
    std::shared_ptr<ServedConnection> connection = environment_.connections
                                                       ? environment_.connections(std::move(context))
                                                       : ReceiverConnection::make(std::move(context));
    const Admission admission =
        state_->withLock([&](State& s) { return admit(s, generation, source, connection); });
    // Evicted connections have left the pending list but stay registered until their own tasks
    // finish and remove them.
    for (const auto& evicted : admission.evicted) {
        evicted->endEvicted();
    }
    switch (admission.outcome) {
    case Admission::Outcome::admitted: {
        // Made before the coroutine is spawned and moved into it, so the task is accounted for
        // even before its first step runs.
        ActiveTask task(shared_from_this());
        asio::co_spawn(framed->strand(), connectionTask(connection, std::move(task)), asio::detached);
        return;
    }
    case Admission::Outcome::refused:
        framed->close(ConnectionError::closed(), true);
        emit(ReceiverEvent::Refused{host, admission.reason});
        return;
    // The run that accepted this connection has ended, so it is closed without a Refused event.
    case Admission::Outcome::stale:
        framed->close(ConnectionError::closed(), true);
        return;
    }
}

// Must be called with the lock held; it changes the state but ends nothing itself, leaving evicted
// connections to the caller. A newcomer is not turned away for lack of room: older pending entries
// give way. Sessions are not touched.
ReceiverServer::Admission ReceiverServer::admit(State& s, std::int64_t generation, const std::string& source,
                                                const std::shared_ptr<ServedConnection>& connection) {
    Admission admission;
    if (s.generation != generation || !s.isRunning) {
        return admission;
    }
    const ReceiverConfiguration& configuration = s.configuration;
    // Comes before any eviction, so a throttled source cannot push out waiting connections.
    if (s.throttle.isThrottled(source, environment_.clocks.continuous(),
                               ContinuousClock::seconds(configuration.throttleWindow),
                               atLeastOne(configuration.maxFailuresPerMinute))) {
        admission.outcome = Admission::Outcome::refused;
        admission.reason = "throttled";
        return admission;
    }
    // Evicts victims among the entries that `counts` until fewer than `limit` remain.
    const auto makeRoom = [&](std::int64_t limit, const auto& counts) {
        // The candidates are collected anew on each pass because erasing shifts the vector and
        // invalidates pointers into it. With a limit of 2 and 2 candidates one is evicted, leaving
        // 1, and the newcomer brings the count back to 2.
        while (true) {
            std::vector<const PendingEntry*> candidates;
            for (const PendingEntry& entry : s.pending) {
                if (counts(entry)) {
                    candidates.push_back(&entry);
                }
            }
            if (static_cast<std::int64_t>(candidates.size()) < limit) {
                return;
            }
            const PendingEntry* victim = pendingVictim(candidates);
            // The reference is copied before the erase destroys the entry. The entry's index is
            // its distance from the start of the vector.
            admission.evicted.push_back(victim->connection);
            s.pending.erase(s.pending.begin() + (victim - s.pending.data()));
        }
    };
    // The source's own limit is applied first, so one at its limit loses its own entries, which
    // may already free the room the overall limit needs.
    makeRoom(atLeastOne(configuration.maxPendingPerSource),
             [&](const PendingEntry& entry) { return entry.source == source; });
    makeRoom(atLeastOne(configuration.maxPendingConnections), [](const PendingEntry&) { return true; });
    s.pending.push_back(PendingEntry{connection, source, false, std::nullopt});
    s.connections[connection.get()] = connection;
    admission.outcome = Admission::Outcome::admitted;
    return admission;
}

// Runs one connection to its end. The parameters live in the coroutine frame, which keeps the
// connection and the task alive until the last step.
asio::awaitable<void> ReceiverServer::connectionTask(std::shared_ptr<ServedConnection> connection,
                                                     ActiveTask task) {
    const auto& framed = connection->framed();
    try {
        co_await connection->run();
    } catch (...) {
        // run never throws; should it, the connection still ends as any other.
    }
    // The order matters: the connection is closed and fully waited for before finishRun, and it
    // leaves the server's maps last. After a stop has cleared the maps the removal finds nothing.
    framed->close(ConnectionError::closed(), true);
    co_await framed->waitUntilClosed();
    connection->finishRun();
    removeConnection(*connection);
    (void)task;
}

// Moves a connection from pending to a device's session. One no longer registered, as after a
// stop, is not admitted. A connection it replaces is handed back for the caller to end, because
// this runs under the lock.
ReceiverHost::SessionAdmission ReceiverServer::admitSession(const ServedConnection& connection,
                                                            const std::string& deviceId) {
    return state_->withLock([&](State& s) {
        SessionAdmission admission;
        const auto registered = s.connections.find(&connection);
        if (!s.isRunning || registered == s.connections.end()) {
            return admission;
        }
        std::shared_ptr<ServedConnection> existing;
        if (const auto session = s.sessions.find(deviceId); session != s.sessions.end()) {
            existing = session->second;
        }
        // The device's own session is not counted, so it can reconnect at the limit. With a
        // maximum of 2 and sessions A and B, A returning counts 1 other and passes, while C counts
        // 2 and is refused.
        const auto others = static_cast<std::int64_t>(s.sessions.size()) - (existing ? 1 : 0);
        if (others >= atLeastOne(s.configuration.maxSessions)) {
            admission.outcome = SessionAdmission::Outcome::tooManySessions;
            return admission;
        }
        // The shared pointer comes from the registration, as the caller passes just a reference.
        // Leaving the pending list frees a place for new connections.
        s.sessions[deviceId] = registered->second;
        std::erase_if(s.pending,
                      [&](const PendingEntry& entry) { return entry.connection.get() == &connection; });
        // Admitting the same connection again replaces nothing.
        if (existing && existing.get() != &connection) {
            admission.outcome = SessionAdmission::Outcome::admittedReplacing;
            admission.replaced = std::move(existing);
        } else {
            admission.outcome = SessionAdmission::Outcome::admitted;
        }
        return admission;
    });
}

void ReceiverServer::removeConnection(const ServedConnection& connection) {
    // The references leave the lock before they are dropped: the last one may end the connection.
    std::vector<std::shared_ptr<ServedConnection>> released;
    state_->withLock([&](State& s) {
        const auto entry = std::find_if(s.pending.begin(), s.pending.end(), [&](const PendingEntry& pending) {
            return pending.connection.get() == &connection;
        });
        if (entry != s.pending.end()) {
            released.push_back(std::move(entry->connection));
            s.pending.erase(entry);
        }
        if (const auto registered = s.connections.find(&connection); registered != s.connections.end()) {
            released.push_back(std::move(registered->second));
            s.connections.erase(registered);
        }
        // Sessions are matched by connection, not by device id. A replaced connection that
        // finishes late thus leaves its successor's session in place.
        for (auto session = s.sessions.begin(); session != s.sessions.end();) {
            if (session->second.get() == &connection) {
                released.push_back(std::move(session->second));
                session = s.sessions.erase(session);
            } else {
                ++session;
            }
        }
    });
}

// Records the peer's key so that removeDevice can find the connection before it has a session. If
// it is no longer pending, nothing happens.
void ReceiverServer::notePendingRemoteStatic(const ServedConnection& connection,
                                             std::span<const std::uint8_t> key) {
    state_->withLock([&](State& s) {
        for (PendingEntry& entry : s.pending) {
            if (entry.connection.get() == &connection) {
                entry.remoteStatic = Bytes(key.begin(), key.end());
                return;
            }
        }
    });
}

// Makes the entry a last choice for eviction in pendingVictim. An entry already evicted or turned
// into a session is ignored.
void ReceiverServer::markPendingInApproval(const ServedConnection& connection) {
    state_->withLock([&](State& s) {
        for (PendingEntry& entry : s.pending) {
            if (entry.connection.get() == &connection) {
                entry.inApproval = true;
                return;
            }
        }
    });
}

// What connections ask of the server.

void ReceiverServer::recordHandshakeFailure(const std::string& source) {
    const auto now = environment_.clocks.continuous();
    state_->withLock([&](State& s) {
        s.throttle.recordFailure(source, now, ContinuousClock::seconds(s.configuration.throttleWindow));
    });
}

// Returns a copy and leaves the secret in place; using it up is left to claimPairingSecret.
std::optional<Bytes> ReceiverServer::activePairingSecret() const {
    const double now = environment_.clocks.wall();
    return state_->withLock([&](const State& s) -> std::optional<Bytes> {
        if (s.pairing && s.pairing->isValid(now)) {
            return s.pairing->secret();
        }
        return std::nullopt;
    });
}

// The check and the reset share one locked step, so of two devices presenting the same secret just
// one gets true. A wrong or expired secret returns false and leaves the stored one untouched.
bool ReceiverServer::claimPairingSecret(std::span<const std::uint8_t> secret) {
    const double now = environment_.clocks.wall();
    return state_->withLock([&](State& s) {
        if (!s.pairing || !s.pairing->isValid(now) || !std::ranges::equal(s.pairing->secret(), secret)) {
            return false;
        }
        s.pairing.reset();
        return true;
    });
}

// The set makes repeated calls for one key harmless; what is stored here is what nameAlreadyPaired
// searches.
void ReceiverServer::observeDeviceKey(std::span<const std::uint8_t> publicKey) {
    state_->withLock([&](State& s) { s.observedDeviceKeys.emplace(publicKey.begin(), publicKey.end()); });
}

TokenBucket::Outcome ReceiverServer::takeScanToken(const std::string& deviceId) {
    const auto now = environment_.clocks.continuous();
    return state_->withLock([&](State& s) {
        const double capacity = static_cast<double>(atLeastOne(s.configuration.rateBurst));
        // An existing bucket is kept, so reconnecting does not give a device fresh tokens.
        // Capacity and refill rate are passed on each take, which lets a configuration change
        // reach existing buckets; a rateBurst of 0 counts as 1.
        auto [bucket, inserted] = s.buckets.try_emplace(deviceId, TokenBucket{capacity, now});
        return bucket->second.take(now, capacity, s.configuration.rateRefillPerSecond);
    });
}

// Each call needs a matching taskFinished, or activeTasks does not return to zero.
void ReceiverServer::taskStarted() {
    state_->withLock([](State& s) { ++s.activeTasks; });
}

void ReceiverServer::taskFinished() {
    state_->withLock([](State& s) { --s.activeTasks; });
}

} // namespace vantorel
