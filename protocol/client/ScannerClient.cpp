/*
 * Opens the phone's side of a link and hands back a session, by pairing for the first time or by
 * resuming with a known computer. Both roads resolve the address, connect, run the encrypted
 * handshake and wait for welcome in awaitWelcome(), after which makeSession() gives the connection
 * to a session. pair() tries its candidate addresses in turn, one pairingAttempt() each, and stops
 * at the first success or at a failure that settles the matter; resume() has a single address. A
 * failure closes the connection before the error is passed on, and cancellation takes precedence
 * over other errors.
 */
#include "protocol/client/ScannerClient.h"

#include "protocol/pairing/ManualAddress.h"
#include "protocol/receiver/TokenBucket.h"
#include "protocol/support/Cancellation.h"
#include "protocol/support/ContinuousClock.h"
#include "protocol/support/OnceFlag.h"
#include "protocol/support/RepeatingTimer.h"
#include "protocol/transport/ConnectionError.h"
#include "protocol/transport/FramedConnection.h"
#include "protocol/transport/OutgoingMessage.h"
#include "protocol/transport/SecureHandshake.h"
#include "protocol/wire/VantorelProtocol.h"
#include "protocol/wire/WireCoding.h"

#include <asio/cancellation_state.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vantorel::ScannerClient {
namespace {

using namespace asio::experimental::awaitable_operators;
using Seconds = FramedConnection::Seconds;
using tcp = asio::ip::tcp;

// How one pairing attempt failed, for pair() alone to read.
struct PairingAttemptFailure {
    ConnectionError error;
    // The computer had asked its user to approve the phone on this attempt.
    bool approvalStarted = false;
};

// What every pairing attempt of one call shares.
struct PairingRoad {
    PairingPayload payload;
    Curve25519PrivateKey identity;
    HandshakeRequest request;
    double approvalTimeout = 0;
    std::function<void()> onLocalNetworkDenied; // once per call
    std::function<void(const std::string&)> onAwaitingApproval;
    ClientTiming timing;
};

// The pairing attempt's wait for the computer's user.
struct Approval {
    double timeout = 0;
    std::function<void(const std::string&)> onAwaitingApproval;
    std::optional<ContinuousClock::time_point> deadline; // set once approval started
};

// Reads the calling coroutine's own cancellation state, so pair() does not start on another
// address once it is cancelled.
asio::awaitable<void> throwIfCancelled() {
    const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != asio::cancellation_type::none) {
        std::rethrow_exception(cancellationError());
    }
}

// An address is taken as it is; a name is looked up, within the time-out.
asio::awaitable<tcp::endpoint> resolve(Endpoint endpoint, double timeout) {
    std::error_code error;
    // The error_code form does not throw; an error just means the host is a name, not a literal
    // address.
    const asio::ip::address address = asio::ip::make_address(endpoint.host, error);
    if (!error) {
        co_return tcp::endpoint(address, endpoint.port);
    }
    const auto executor = co_await asio::this_coro::executor;
    tcp::resolver resolver(executor);
    // NaN and negative time-outs become 0, and the cap of 1e6 seconds keeps the conversion to
    // clock ticks in range.
    asio::steady_timer timer(executor,
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 Seconds(std::clamp(std::isnan(timeout) ? 0.0 : timeout, 0.0, 1e6))));
    // Neither operation runs until it is awaited below, where the two race and the winner cancels
    // the other.
    auto lookup = resolver.async_resolve(endpoint.host, std::to_string(endpoint.port), asio::use_awaitable);
    auto expiry = timer.async_wait(asio::use_awaitable);
    std::variant<tcp::resolver::results_type, std::monostate> outcome;
    try {
        outcome = co_await (std::move(lookup) || std::move(expiry));
    } catch (const std::system_error& failure) {
        if (failure.code() == asio::error::operation_aborted) {
            throw;
        }
        throw ConnectionError::failed(failure.code().message());
    }
    if (outcome.index() == 1) {
        throw ConnectionError::timeout();
    }
    const auto& results = std::get<0>(outcome);
    if (results.empty()) {
        throw ConnectionError::failed("no address for " + endpoint.host);
    }
    // Only the first address of a name is used; the others are not tried if it fails to connect.
    co_return results.begin()->endpoint();
}

std::shared_ptr<FramedConnection> makeConnection(const asio::any_io_executor& executor,
                                                 const tcp::endpoint& target) {
    return FramedConnection::make(executor, target, true); // a phone may use peer-to-peer links
}

// The messages before `welcome`, until it comes; every refusal throws its ConnectionError. Only
// a pairing attempt passes an approval.
asio::awaitable<WireMessage::Welcome> awaitWelcome(std::shared_ptr<SecureChannel> channel,
                                                   ClientTiming timing, Approval* approval) {
    const auto& connection = channel->connection();
    PingBudget computerPings = PingBudget::forHeartbeat(timing.heartbeatInterval, ContinuousClock::now());
    // While the computer's user decides, the longest silence tolerated.
    const double quietLimit = ScannerSession::idleHeartbeats * timing.heartbeatInterval;
    for (;;) {
        const WireMessage message = co_await channel->receive();
        // Before approval starts, the caller's handshake deadline keeps running whatever arrives.
        // Afterwards each message pushes the deadline out, but never past the end of the approval
        // time: with a quiet limit of 25 s and 12 s left, it is armed for 12 s.
        if (approval != nullptr && approval->deadline) {
            const double left = ContinuousClock::toSeconds(*approval->deadline - ContinuousClock::now());
            connection->armDeadline(Seconds(std::max(0.0, std::min(left, quietLimit))));
        }
        if (const auto* welcome = message.as<WireMessage::Welcome>()) {
            co_return *welcome;
        }
        if (message.as<WireMessage::AwaitingApproval>() != nullptr) {
            // Not allowed on resume, which passes no approval, nor a second time, since that would
            // restart the approval clock.
            if (approval == nullptr || approval->deadline) {
                throw ConnectionError::protocolViolation();
            }
            approval->deadline = ContinuousClock::now() + ContinuousClock::seconds(approval->timeout);
            // Replaces the caller's handshake deadline, as a person now has to answer.
            connection->armDeadline(Seconds(std::min(quietLimit, approval->timeout)));
            if (approval->onAwaitingApproval) {
                // Both ends of one handshake hold the same hash, so each can derive the same code
                // from it.
                approval->onAwaitingApproval(verificationCode(channel->handshakeHash()));
            }
            continue;
        }
        if (const auto* ping = message.as<WireMessage::Ping>()) {
            if (!computerPings.take(ContinuousClock::now())) {
                throw ConnectionError::protocolViolation();
            }
            const WireMessage pong = WireMessage::Pong{ping->sentAt};
            OutgoingMessage::sendQuietly(*channel, pong);
            continue;
        }
        if (const auto* bye = message.as<WireMessage::Bye>()) {
            connection->close(ConnectionError::closed(), true);
            // Passes on the reason the computer gave, where the bare close would only say closed.
            throw ScannerSession::errorFor(bye->reason);
        }
        // These are skipped: welcome brings the state the session starts from, and an unknown type
        // must not end the wait.
        if (message.as<WireMessage::State>() != nullptr || message.as<WireMessage::Pong>() != nullptr ||
            message.as<WireMessage::Unknown>() != nullptr) {
            continue;
        }
        throw ConnectionError::protocolViolation(); // hello, scan, ack
    }
}

// The connection now belongs to the session: no handshake deadline, full-sized frames.
std::shared_ptr<ScannerSession> makeSession(const std::shared_ptr<SecureChannel>& channel,
                                            const WireMessage::Welcome& welcome,
                                            std::span<const std::uint8_t> computerKey,
                                            const ClientTiming& timing) {
    const auto& connection = channel->connection();
    // Left armed, the handshake or approval deadline would fire in the middle of the session.
    connection->cancelDeadline();
    connection->setFrameLimit(VantorelProtocol::maxNoiseMessageLength);
    // The name comes from the other side, so it passes through sanitizedName() with a length limit
    // before the session or a record gets it.
    return ScannerSession::make(sanitizedName(welcome.computerName, VantorelProtocol::maxComputerNameLength),
                                keyId(computerKey), channel, welcome.state, timing);
}

Pairing completePairing(const std::shared_ptr<SecureChannel>& channel, const WireMessage::Welcome& welcome,
                        const PairingPayload& payload, const ClientTiming& timing) {
    auto session = makeSession(channel, welcome, payload.computerKey, timing);
    // The key for later resumes is not sent but derived from the handshake hash, which the
    // computer holds as well. resume() uses it as the pre-shared key in place of the pairing
    // secret.
    const auto key = deviceKey(channel->handshakeHash());
    // Wall-clock time, because the record is meant for later connections and the continuous clock
    // starts again with each boot.
    const double now = wallClockNow();
    PairedComputer computer{
        .name = session->computerName(),
        .publicKey = payload.computerKey,
        .deviceKey = Bytes(key.begin(), key.end()),
        .hosts = payload.hosts,
        .port = payload.port,
        .manualAddresses = {},
        .pairedAt = now,
        .lastConnectedAt = now,
    };
    return Pairing{std::move(computer), std::move(session)};
}

// Throws PairingAttemptFailure, or the cancellation.
asio::awaitable<Pairing> pairingAttempt(const PairingRoad& road, Endpoint endpoint) {
    const ClientTiming& timing = road.timing;
    // These outlive the try block because the clean-up and the final error below need them.
    std::shared_ptr<FramedConnection> connection;
    std::shared_ptr<RepeatingTimer> keepAlive;
    Approval approval{road.approvalTimeout, road.onAwaitingApproval, std::nullopt};
    // C++ allows no co_await inside a catch handler, so the exception is kept here and dealt with
    // after it.
    std::exception_ptr failure;
    try {
        const auto executor = co_await asio::this_coro::executor;
        const tcp::endpoint target = co_await resolve(endpoint, timing.connectTimeout);
        connection = makeConnection(executor, target);
        std::function<void()> onDenied = road.onLocalNetworkDenied;
        co_await connection->start(Seconds(timing.connectTimeout), Seconds(timing.localNetworkTimeout), true,
                                   std::move(onDenied));
        // Covers the handshake and the wait for welcome together; awaitWelcome() replaces it only
        // once approval starts.
        connection->armDeadline(Seconds(timing.handshakeDeadline));
        SecureHandshake::Initiated initiated = co_await SecureHandshake::initiate(
            connection, road.identity, road.payload.computerKey, road.payload.secret, road.request);
        const std::shared_ptr<SecureChannel> channel = initiated.channel;
        // Pings start as soon as the channel exists, so the computer hears from the phone while
        // its user decides. The timer's closure holds the channel, and both ways out of this
        // function stop the timer.
        keepAlive = RepeatingTimer::start(connection->strand(), Seconds(timing.heartbeatInterval), [channel] {
            const WireMessage ping = WireMessage::Ping{WireCoding::millisecondsFromDate(wallClockNow())};
            OutgoingMessage::sendQuietly(*channel, ping);
        });
        const WireMessage::Welcome welcome = co_await awaitWelcome(channel, timing, &approval);
        keepAlive->stop(); // no ping of ours after this
        co_return completePairing(channel, welcome, road.payload, timing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (connection) {
        connection->close(ConnectionError::closed(), true);
    }
    if (keepAlive) {
        keepAlive->stop();
    }
    // A cancelled operation can surface as some other error, so the coroutine's own state is asked
    // too; otherwise pair() could take it for a failed address.
    const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
    if (isCancellation(failure) || cancellation.cancelled() != asio::cancellation_type::none) {
        std::rethrow_exception(cancellationError());
    }
    // Only an awaitingApproval message sets the deadline, so its presence says whether the user
    // was asked.
    throw PairingAttemptFailure{ConnectionError::from(failure), approval.deadline.has_value()};
}

// Failures that say nothing about the computer as a whole: another address may work.
bool triesNextAddress(const ConnectionError& error) {
    switch (error.kind()) {
    case ConnectionError::Kind::failed:
    case ConnectionError::Kind::timeout:
    case ConnectionError::Kind::unauthenticatedFailure:
        return true;
    default:
        return false;
    }
}

} // namespace

// The device name is sanitised to its length limit, while app version and platform go as given.
// pair() and resume() both offer the protocol's own version range.
HandshakeRequest handshakeRequest(ConnectMode mode, const ClientInfo& client, std::int64_t protocolVersion,
                                  std::int64_t minProtocolVersion) {
    return HandshakeRequest{
        .mode = mode,
        .deviceName = sanitizedName(client.deviceName, VantorelProtocol::maxDeviceNameLength),
        .appVersion = client.appVersion,
        .platform = client.platform,
        .protocolVersion = protocolVersion,
        .minProtocolVersion = minProtocolVersion,
    };
}

// Known addresses keep their order and go first; offered ones follow unless already there. Known
// A, B with offered B, C gives A, B, C.
std::vector<Endpoint> pairingEndpoints(std::vector<Endpoint> known, const PairingPayload& payload) {
    for (Endpoint& offered : ManualAddress::endpoints(payload.hosts, payload.port)) {
        if (std::find(known.begin(), known.end(), offered) == known.end()) {
            known.push_back(std::move(offered));
        }
    }
    return known;
}

asio::awaitable<Pairing> pair(PairingPayload payload, Curve25519PrivateKey identity, ClientInfo client,
                              std::vector<Endpoint> endpoints, double approvalTimeout,
                              std::function<void()> onLocalNetworkDenied,
                              std::function<void(const std::string& code)> onAwaitingApproval,
                              ClientTiming timing) {
    // Must run before payload is moved into the road below.
    const std::vector<Endpoint> candidates = pairingEndpoints(std::move(endpoints), payload);
    if (candidates.empty()) {
        throw ConnectionError::failed("no address for the computer");
    }

    // The closure below is copied for each attempt, so the flag is shared; a flag of its own in
    // each copy would let every address report the denial again.
    auto denialReported = std::make_shared<OnceFlag>();
    // Lives in this coroutine's frame and goes to pairingAttempt() by reference, which holds
    // because each attempt is awaited before the loop goes on.
    const PairingRoad road{
        .payload = std::move(payload),
        .identity = std::move(identity),
        .request = handshakeRequest(ConnectMode::pair, client, VantorelProtocol::protocolVersion,
                                    VantorelProtocol::minProtocolVersion),
        .approvalTimeout = approvalTimeout,
        .onLocalNetworkDenied =
            [denialReported, report = std::move(onLocalNetworkDenied)] {
                denialReported->run([&] {
                    if (report) {
                        report();
                    }
                });
            },
        .onAwaitingApproval = std::move(onAwaitingApproval),
        .timing = timing,
    };

    std::optional<ConnectionError> lastError;
    for (const Endpoint& endpoint : candidates) {
        co_await throwIfCancelled();
        std::optional<PairingAttemptFailure> failure;
        try {
            co_return co_await pairingAttempt(road, endpoint);
        } catch (const PairingAttemptFailure& attemptFailure) {
            failure = attemptFailure;
        }
        // Once the computer's user has been asked, no other address is tried.
        if (failure->approvalStarted || !triesNextAddress(failure->error)) {
            throw failure->error;
        }
        lastError = failure->error;
    }
    // Set by now: candidates is not empty, and each pass either returned, threw or stored an
    // error.
    throw *lastError;
}

asio::awaitable<std::shared_ptr<ScannerSession>> resume(PairedComputer computer, Endpoint endpoint,
                                                        Curve25519PrivateKey identity, ClientInfo client,
                                                        double timeout, ClientTiming timing) {
    // A damaged record can never authenticate; its keys must not reach a handshake.
    const std::optional<PeerKeys> keys = computer.usableKeys();
    if (!keys) {
        throw ConnectionError::unauthenticatedFailure();
    }
    const HandshakeRequest request = handshakeRequest(
        ConnectMode::resume, client, VantorelProtocol::protocolVersion, VantorelProtocol::minProtocolVersion);
    std::shared_ptr<FramedConnection> connection;
    std::exception_ptr failure;
    try {
        const auto executor = co_await asio::this_coro::executor;
        // The time-out is applied afresh to the lookup, the connection and the handshake, so with
        // 5 s the whole call can run well past 5 s.
        const tcp::endpoint target = co_await resolve(endpoint, timeout);
        connection = makeConnection(executor, target);
        std::function<void()> noDenialReport;
        // Unlike pairing, resuming has no separate, longer limit for denied network access, and
        // its report function is empty.
        co_await connection->start(Seconds(timeout), Seconds(timeout), false, std::move(noDenialReport));
        connection->armDeadline(Seconds(timeout));
        const auto& publicKey = keys->publicKey.rawRepresentation();
        Bytes computerKey(publicKey.begin(), publicKey.end());
        Bytes psk(keys->deviceKey.begin(), keys->deviceKey.end());
        SecureHandshake::Initiated initiated =
            co_await SecureHandshake::initiate(connection, identity, computerKey, psk, request);
        // No approval is passed, so a computer that asks its user again is treated as breaking the
        // protocol.
        const WireMessage::Welcome welcome = co_await awaitWelcome(initiated.channel, timing, nullptr);
        co_return makeSession(initiated.channel, welcome, computerKey, timing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (connection) {
        connection->close(ConnectionError::closed(), true);
    }
    // As in pairingAttempt(), a cancellation wins over whatever error it caused.
    const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
    if (isCancellation(failure) || cancellation.cancelled() != asio::cancellation_type::none) {
        std::rethrow_exception(cancellationError());
    }
    throw ConnectionError::from(failure);
}

} // namespace vantorel::ScannerClient
