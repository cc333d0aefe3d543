#pragma once

// A phone in a resumed session with a receiver, and the bare receiver server it talks to: the
// scan round trips that the receiver's and the controller's benchmarks measure.

#include "RoundTripSupport.h"

#include "protocol/ledger/InMemoryScanLedger.h"
#include "protocol/pairing/StaticIdentity.h"
#include "protocol/receiver/ReceiverConnection.h"
#include "protocol/receiver/ReceiverServer.h"

#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vantorel::roundtrip {

inline Bytes rawPublic(const Curve25519PrivateKey& key) {
    const auto& raw = key.publicKey().rawRepresentation();
    return Bytes(raw.begin(), raw.end());
}

// The keys and the device record both sides agree on.
struct BenchPair {
    const Curve25519PrivateKey phoneKey = fixedKey(0x31);
    const Curve25519PrivateKey computerKey = fixedKey(0x32);

    TrustedDevice device() const {
        TrustedDevice device;
        device.name = "Bench phone";
        device.publicKey = rawPublic(phoneKey);
        device.deviceKey = psk;
        device.pairedAt = 1.7e9;
        return device;
    }
};

// The phone's side: resumes with the receiver on the port, then sends scans one at a time.
class PhoneSession {
  public:
    PhoneSession(asio::io_context& io, std::uint16_t port, const BenchPair& keys) : io_(io) {
        auto connection = FramedConnection::make(
            io.get_executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), false);
        channel_ = runHere(io, [&]() -> asio::awaitable<std::shared_ptr<SecureChannel>> {
            co_await connection->start(5s);
            auto initiated = co_await SecureHandshake::initiate(connection, keys.phoneKey,
                                                                rawPublic(keys.computerKey), psk, request_);
            const WireMessage welcome = co_await initiated.channel->receive();
            co_return welcome.as<WireMessage::Welcome>() ? initiated.channel : nullptr;
        }());
        if (!channel_) {
            throw std::runtime_error("the receiver did not welcome the phone");
        }
        connection->setFrameLimit(VantorelProtocol::maxNoiseMessageLength);
    }
    ~PhoneSession() {
        channel_->close();
        io_.restart();
        io_.run();
    }

    // Every scan is new (a resent one would be answered from the ledger without the app); their
    // ids are drawn before the clock runs. The ledger keeps 5000 per device, so by the time an
    // id comes round again it is long forgotten.
    bool roundTrip() {
        return runHere(io_, [this]() -> asio::awaitable<bool> {
            const WireMessage& scan = scans_[next_++ % scans_.size()];
            co_await channel_->send(scan);
            const WireMessage reply = co_await channel_->receive();
            const auto* ack = reply.as<WireMessage::Ack>();
            co_return ack != nullptr && ack->id == scan.as<WireMessage::Scan>()->item.id &&
                ack->result == AckResult::typed;
        }());
    }

  private:
    asio::io_context& io_;
    const HandshakeRequest request_{ConnectMode::resume, "Bench phone", "1.0", "iOS", 1, 1};
    const std::vector<WireMessage> scans_ = [] {
        std::vector<WireMessage> scans;
        for (int i = 0; i < 20000; ++i) {
            scans.push_back(scanMessage());
        }
        return scans;
    }();
    std::size_t next_ = 0;
    std::shared_ptr<SecureChannel> channel_;
};

// A phone in a resumed session with a receiver server that runs on the peer's thread and whose
// app answers every scan at once.
class ReceiverRoundTrip {
  public:
    ReceiverRoundTrip(asio::io_context& io, asio::io_context& peerIo)
        : ReceiverRoundTrip(io, peerIo, std::make_shared<InMemoryScanLedger>(5000)) {}
    ReceiverRoundTrip(asio::io_context& io, asio::io_context& peerIo, std::shared_ptr<ScanLedger> ledger) {
        ReceiverConfiguration configuration("Bench desk", "Bench desk", "1.0");
        configuration.port = 0;
        configuration.advertise = false;
        configuration.loopbackOnly = true;
        // The bucket is taken for every scan, as always, but never makes one wait.
        configuration.rateRefillPerSecond = 1e9;
        ReceiverServer::Handlers handlers;
        handlers.trustedDevice =
            [device = keys_.device()](std::span<const std::uint8_t> key) -> std::optional<TrustedDevice> {
            if (!std::equal(key.begin(), key.end(), device.publicKey.begin(), device.publicKey.end())) {
                return std::nullopt;
            }
            return device;
        };
        handlers.approvePairing = [](PairingRequest, std::stop_token) -> asio::awaitable<bool> {
            co_return false;
        };
        handlers.didPair = [](const TrustedDevice&) {};
        handlers.handleScan = [](ScanItem, TrustedDevice, std::stop_token) -> asio::awaitable<ScanDecision> {
            co_return ScanDecision{AckResult::typed};
        };
        handlers.currentState = [](const TrustedDevice&) {
            return ComputerState{true, OutputMode::type, true, std::nullopt, std::nullopt};
        };
        handlers.event = [](const ReceiverEvent&) {};
        ReceiverServer::Environment environment;
        environment.connections = [](ServedConnection::Context context) {
            return ReceiverConnection::make(std::move(context));
        };
        server_ =
            ReceiverServer::make(peerIo.get_executor(), StaticIdentity(keys_.computerKey.rawRepresentation()),
                                 configuration, std::move(ledger), handlers, environment);
        const std::uint16_t port = asio::co_spawn(peerIo, server_->start(), asio::use_future).get();
        phone_ = std::make_unique<PhoneSession>(io, port, keys_);
    }
    ~ReceiverRoundTrip() {
        phone_.reset();
        server_->stop();
    }

    static std::size_t bytes() { return SecureRoundTrip::bytes(); }
    bool roundTrip() { return phone_->roundTrip(); }

  private:
    BenchPair keys_;
    std::shared_ptr<ReceiverServer> server_;
    std::unique_ptr<PhoneSession> phone_;
};

} // namespace vantorel::roundtrip
