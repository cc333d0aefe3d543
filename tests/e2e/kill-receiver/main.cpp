// The receiver half of the kill test: a receiver server over a file scan ledger whose "app"
// appends each code it is handed to a file, synced before it answers. Prints its port, then
// serves until it is killed.
//
// Usage: kill-receiver LEDGER-FOLDER APP-FILE

#include "protocol/crypto/Curve25519PrivateKey.h"
#include "protocol/ledger/FileScanLedger.h"
#include "protocol/pairing/StaticIdentity.h"
#include "protocol/receiver/ReceiverConnection.h"
#include "protocol/receiver/ReceiverServer.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <exception>
#include <string>

using namespace vantorel;

namespace {

Curve25519PrivateKey fixedKey(std::uint8_t fill) {
    std::array<std::uint8_t, 32> raw;
    raw.fill(fill);
    return Curve25519PrivateKey(raw);
}

Bytes rawPublic(const Curve25519PrivateKey& key) {
    const auto& raw = key.publicKey().rawRepresentation();
    return Bytes(raw.begin(), raw.end());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kill-receiver LEDGER-FOLDER APP-FILE\n");
        return 2;
    }
    try {
        const int app = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (app < 0) {
            std::perror("app file");
            return 1;
        }
        // The phone's keys and device key are the test's fixed ones.
        TrustedDevice device;
        device.name = "Kill test phone";
        device.publicKey = rawPublic(fixedKey(0x31));
        device.deviceKey = Bytes(32, 0x5C);
        device.pairedAt = 1.7e9;

        ReceiverConfiguration configuration("Kill test desk", "Kill test desk", "1.0");
        configuration.port = 0;
        configuration.advertise = false;
        configuration.loopbackOnly = true;
        configuration.rateRefillPerSecond = 1e9;
        ReceiverServer::Handlers handlers;
        handlers.trustedDevice = [device](std::span<const std::uint8_t> key) -> std::optional<TrustedDevice> {
            if (!std::equal(key.begin(), key.end(), device.publicKey.begin(), device.publicKey.end())) {
                return std::nullopt;
            }
            return device;
        };
        handlers.approvePairing = [](PairingRequest, std::stop_token) -> asio::awaitable<bool> {
            co_return false;
        };
        handlers.didPair = [](const TrustedDevice&) {};
        handlers.handleScan = [app](ScanItem item, TrustedDevice,
                                    std::stop_token) -> asio::awaitable<ScanDecision> {
            const std::string line = item.code + "\n";
            if (::write(app, line.data(), line.size()) != static_cast<ssize_t>(line.size()) ||
                ::fsync(app) != 0) {
                throw std::runtime_error("the app file could not be written");
            }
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

        asio::io_context io;
        auto ledger = std::make_shared<FileScanLedger>(argv[1], 5000);
        auto server =
            ReceiverServer::make(io.get_executor(), StaticIdentity(fixedKey(0x32).rawRepresentation()),
                                 configuration, ledger, handlers, environment);
        asio::co_spawn(io, server->start(), [](std::exception_ptr error, std::uint16_t port) {
            if (error) {
                std::fprintf(stderr, "the receiver did not start\n");
                std::_Exit(1);
            }
            std::printf("%u\n", static_cast<unsigned>(port));
            std::fflush(stdout);
        });
        io.run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kill-receiver: %s\n", error.what());
        return 1;
    }
    return 0;
}
