#pragma once

// A computer that a test scripts: it accepts phones on loopback, answers their handshakes as the
// receiver does, and then plays the test's script, including what a real receiver never sends.

#include "support/LoopbackSupport.h"

#include "core/base/Uuid.h"
#include "protocol/crypto/Curve25519PrivateKey.h"
#include "protocol/pairing/PairedComputer.h"
#include "protocol/pairing/PairingPayload.h"
#include "protocol/transport/SecureChannel.h"
#include "protocol/transport/SecureHandshake.h"
#include "protocol/transport/TcpParameters.h"
#include "protocol/transport/TcpTransport.h"
#include "protocol/wire/ByteEncoding.h"
#include "protocol/wire/Endpoint.h"
#include "protocol/wire/WireCoding.h"
#include "protocol/wire/WireMessage.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <sodium.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::clienttest {

using namespace looptest;

inline Bytes randomBytes(std::size_t count) {
    Bytes bytes(count);
    randombytes_buf(bytes.data(), bytes.size());
    return bytes;
}

inline Bytes publicKeyOf(const Curve25519PrivateKey& key) {
    const auto& raw = key.publicKey().rawRepresentation();
    return Bytes(raw.begin(), raw.end());
}

// Messages are made by functions: GCC 12 destroys aggregate temporaries of a co_await
// expression twice, so none is written inline there.
inline ComputerState readyState() {
    return ComputerState{true, OutputMode::type, true, std::nullopt, std::nullopt};
}
inline WireMessage welcome(std::string computerName = "Desk", ComputerState state = readyState()) {
    return WireMessage::Welcome{std::move(computerName), std::move(state)};
}
inline WireMessage awaitingApproval() {
    return WireMessage::AwaitingApproval{};
}
inline WireMessage ping(std::int64_t sentAt) {
    return WireMessage::Ping{sentAt};
}
inline WireMessage pong(std::int64_t sentAt) {
    return WireMessage::Pong{sentAt};
}
inline WireMessage bye(ByeReason reason) {
    return WireMessage::Bye{reason};
}
inline WireMessage stateMessage(ComputerState state) {
    return WireMessage::State{std::move(state)};
}
inline WireMessage hello() {
    return WireMessage::Hello{"Desk", "1.0", "macOS"};
}
inline WireMessage ack(Uuid id, AckResult result, std::optional<AckReason> reason = std::nullopt,
                       std::optional<std::string> detail = std::nullopt) {
    return WireMessage::Ack{id, result, reason, std::move(detail)};
}
inline ScanItem scanItem(std::string code, std::int64_t seq = 1) {
    ScanItem item;
    item.id = Uuid::random();
    item.seq = seq;
    item.code = std::move(code);
    item.symbology = "ean13";
    item.scannedAt = 1700000000.5;
    return item;
}
inline WireMessage scanMessage(ScanItem item) {
    return WireMessage::Scan{std::move(item)};
}

// The computer's end of one link once the handshake is done.
struct ComputerPeer {
    std::shared_ptr<TcpTransport> transport;
    std::shared_ptr<FramedConnection> connection;
    std::shared_ptr<SecureChannel> channel;
    HandshakeRequest request;

    asio::awaitable<void> send(WireMessage message) { co_await channel->send(std::move(message)); }
    asio::awaitable<WireMessage> receive() { return channel->receive(); }

    // Sealed JSON that no WireMessage writes, e.g. a message of an unknown type with padding.
    asio::awaitable<void> sendSealed(std::string json) {
        Bytes sealed = channel->ciphers().withLock([&](SecureChannel::Ciphers& c) {
            return c.send.encrypt(std::span(reinterpret_cast<const std::uint8_t*>(json.data()), json.size()));
        });
        co_await connection->send(std::move(sealed));
    }

    // An unknown message whose sealed frame is `frameLength` bytes long.
    asio::awaitable<void> sendPaddedFrame(std::size_t frameLength) {
        const std::string head = R"({"t":"padding","p":")";
        const std::string tail = R"("})";
        const std::size_t plaintext = frameLength - CipherState::tagLength;
        co_await sendSealed(head + std::string(plaintext - head.size() - tail.size(), 'x') + tail);
    }

    // A frame of that length that is never opened: the phone must refuse it by its length, which
    // may be more than this side would ever frame.
    asio::awaitable<void> sendUnreadableFrame(std::uint32_t length) {
        Bytes frame{std::uint8_t(length >> 24), std::uint8_t(length >> 16), std::uint8_t(length >> 8),
                    std::uint8_t(length)};
        frame.resize(4 + length, 0x41);
        bool written = false;
        transport->send(std::move(frame), false, [&](std::error_code) { written = true; });
        while (!written) {
            co_await sleepFor(1ms);
        }
    }

    // Every message until the phone's end; the error the receive ended with.
    asio::awaitable<ConnectionError> receiveUntilEnd(std::vector<WireMessage>& messages) {
        for (;;) {
            std::exception_ptr failure;
            try {
                messages.push_back(co_await channel->receive());
            } catch (...) {
                failure = std::current_exception();
            }
            if (failure) {
                co_return ConnectionError::from(failure);
            }
        }
    }
};

class FakeComputer {
  public:
    using Script = std::function<asio::awaitable<void>(ComputerPeer&)>;

    explicit FakeComputer(asio::io_context& io) : io_(io), acceptor_(io, tcp::endpoint(ipv4Loopback, 0)) {}

    const Curve25519PrivateKey key = Curve25519PrivateKey::generate();
    // The pairing secret it accepts, and the device key it accepts on resume.
    Bytes secret = randomBytes(32);
    Bytes deviceKey = randomBytes(32);
    HandshakeResponse response{"Desk", "", "1.0", 1, 1};
    // The hosts its pairing payload offers.
    std::vector<std::string> hosts;

    Endpoint endpoint() const { return Endpoint{"127.0.0.1", acceptor_.local_endpoint().port()}; }

    PairingPayload payload() const {
        PairingPayload payload;
        payload.computerKey = publicKeyOf(key);
        payload.secret = secret;
        payload.hosts = hosts;
        payload.port = acceptor_.local_endpoint().port();
        payload.computerName = "Desk";
        return payload;
    }

    PairedComputer pairedComputer() const {
        PairedComputer computer;
        computer.name = "Desk";
        computer.publicKey = publicKeyOf(key);
        computer.deviceKey = deviceKey;
        computer.port = acceptor_.local_endpoint().port();
        computer.pairedAt = 1700000000;
        return computer;
    }

    // Serves the next phones in the background, one script each, in order: accept, handshake,
    // script, hang up. A phone whose handshake fails uses up its script.
    void start(std::vector<Script> scripts) {
        done = false;
        failure = nullptr;
        asio::co_spawn(io_, serveAll(std::move(scripts)), [this](std::exception_ptr error) {
            failure = error;
            done = true;
        });
    }
    void start(Script script) { start(std::vector<Script>{std::move(script)}); }

    // Drives the io_context until the scripts have ended and fails the test if one threw.
    void finish() {
        driveUntil(io_, done);
        if (failure) {
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                ADD_FAILURE() << "the computer's script failed: " << error.what();
            }
        }
    }

    // Whether a phone is waiting to be accepted.
    bool hasWaitingConnection() {
        acceptor_.non_blocking(true);
        std::error_code error;
        tcp::socket socket = acceptor_.accept(error);
        acceptor_.non_blocking(false);
        return !error;
    }

    bool done = true;
    std::exception_ptr failure;
    // Handshake requests seen, in order, and the handshakes that failed.
    std::vector<HandshakeRequest> requests;
    int failedHandshakes = 0;

  private:
    asio::awaitable<void> serveAll(std::vector<Script> scripts) {
        for (Script& script : scripts) {
            co_await serve(std::move(script));
        }
    }

    asio::awaitable<void> serve(Script script) {
        tcp::socket socket = co_await acceptor_.async_accept(asio::use_awaitable);
        auto transport = TcpTransport::accepted(std::move(socket), makeTCPParameters(false));
        auto connection = FramedConnection::make(transport);
        co_await connection->start(2s);
        SecureHandshake::PskProvider psk = [this](std::span<const std::uint8_t>,
                                                  const HandshakeRequest& request) {
            requests.push_back(request);
            return std::optional(request.mode == ConnectMode::pair ? secret : deviceKey);
        };
        std::optional<SecureHandshake::Responded> responded;
        try {
            responded.emplace(co_await SecureHandshake::respond(connection, key, response, psk));
        } catch (...) {
            failedHandshakes += 1;
        }
        if (!responded) {
            connection->close(ConnectionError::closed(), true);
            co_return;
        }
        ComputerPeer peer{transport, connection, responded->channel, responded->request};
        std::exception_ptr scriptFailure;
        try {
            co_await script(peer);
        } catch (...) {
            scriptFailure = std::current_exception();
        }
        connection->close(ConnectionError::closed(), true);
        if (scriptFailure) {
            std::rethrow_exception(scriptFailure);
        }
    }

    asio::io_context& io_;
    tcp::acceptor acceptor_;
};

} // namespace vantorel::clienttest
