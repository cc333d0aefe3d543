// The round trip of one scan through the running receiver server (the phone sends `scan`, the
// app's handler answers at once, the phone reads the `ack`) beside the bare secure-channel round
// trip of the same scan, in the same run. The server's side adds the phase test, the idle timer,
// the scan task, the rate bucket, validation, the device lock, the ledger and the app call.
//
// Once with the ledger in memory, once with the file ledger as the app uses it, in a folder of
// the build tree: a real disk as a rule (the label says when it is tmpfs), so each scan pays
// for its two synced journal lines, the hand-over note and the decision.

#include "RoundTripSupport.h"

#include "protocol/ledger/FileScanLedger.h"
#include "protocol/ledger/InMemoryScanLedger.h"
#include "protocol/pairing/StaticIdentity.h"
#include "protocol/receiver/ReceiverConnection.h"
#include "protocol/receiver/ReceiverServer.h"

#include <sys/vfs.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <linux/magic.h>

namespace {

using namespace vantorel;
using namespace vantorel::roundtrip;

// A phone in a resumed session with a receiver server that runs on the peer's thread.
class ReceiverRoundTrip {
  public:
    ReceiverRoundTrip(asio::io_context& io, asio::io_context& peerIo)
        : ReceiverRoundTrip(io, peerIo, std::make_shared<InMemoryScanLedger>(5000)) {}
    ReceiverRoundTrip(asio::io_context& io, asio::io_context& peerIo, std::shared_ptr<ScanLedger> ledger)
        : io_(io) {
        device_.name = "Bench phone";
        device_.publicKey = rawPublic(phoneKey_);
        device_.deviceKey = psk;
        device_.pairedAt = 1.7e9;

        ReceiverConfiguration configuration("Bench desk", "Bench desk", "1.0");
        configuration.port = 0;
        configuration.advertise = false;
        configuration.loopbackOnly = true;
        // The bucket is taken for every scan, as always, but never makes one wait.
        configuration.rateRefillPerSecond = 1e9;
        ReceiverServer::Handlers handlers;
        handlers.trustedDevice =
            [device = device_](std::span<const std::uint8_t> key) -> std::optional<TrustedDevice> {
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
            ReceiverServer::make(peerIo.get_executor(), StaticIdentity(computerKey_.rawRepresentation()),
                                 configuration, std::move(ledger), handlers, environment);
        const std::uint16_t port = asio::co_spawn(peerIo, server_->start(), asio::use_future).get();

        auto connection = FramedConnection::make(
            io.get_executor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), false);
        channel_ = runHere(io, [&]() -> asio::awaitable<std::shared_ptr<SecureChannel>> {
            co_await connection->start(5s);
            auto initiated = co_await SecureHandshake::initiate(connection, phoneKey_,
                                                                rawPublic(computerKey_), psk, request_);
            const WireMessage welcome = co_await initiated.channel->receive();
            co_return welcome.as<WireMessage::Welcome>() ? initiated.channel : nullptr;
        }());
        if (!channel_) {
            throw std::runtime_error("the receiver did not welcome the phone");
        }
        connection->setFrameLimit(VantorelProtocol::maxNoiseMessageLength);
    }
    ~ReceiverRoundTrip() {
        channel_->close();
        io_.restart();
        io_.run();
        server_->stop();
    }

    static std::size_t bytes() { return SecureRoundTrip::bytes(); }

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
    static Bytes rawPublic(const Curve25519PrivateKey& key) {
        const auto& raw = key.publicKey().rawRepresentation();
        return Bytes(raw.begin(), raw.end());
    }

    asio::io_context& io_;
    const Curve25519PrivateKey phoneKey_ = fixedKey(0x31);
    const Curve25519PrivateKey computerKey_ = fixedKey(0x32);
    const HandshakeRequest request_{ConnectMode::resume, "Bench phone", "1.0", "iOS", 1, 1};
    TrustedDevice device_;
    const std::vector<WireMessage> scans_ = [] {
        std::vector<WireMessage> scans;
        for (int i = 0; i < 20000; ++i) {
            scans.push_back(scanMessage());
        }
        return scans;
    }();
    std::size_t next_ = 0;
    std::shared_ptr<ReceiverServer> server_;
    std::shared_ptr<SecureChannel> channel_;
};

// A private folder in the build tree, removed with its files.
class BenchFolder {
  public:
    BenchFolder() {
        std::string pattern = std::string(VANTOREL_BINARY_DIR) + "/bench-ledger-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~BenchFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    bool onTmpfs() const {
        struct statfs status {};
        return ::statfs(path_.c_str(), &status) == 0 && status.f_type == TMPFS_MAGIC;
    }

  private:
    std::filesystem::path path_;
};

// The folder comes first: the ledger and the server must go before it.
class FileLedgerRoundTrip : private BenchFolder, public ReceiverRoundTrip {
  public:
    FileLedgerRoundTrip(asio::io_context& io, asio::io_context& peerIo)
        : ReceiverRoundTrip(io, peerIo, std::make_shared<FileScanLedger>(path() / "Ledger", 5000)) {}
    using BenchFolder::onTmpfs;
};

BENCHMARK(timeRoundTrips<ReceiverRoundTrip>)->Name("BM_ReceiverScanRoundTrip")->UseManualTime();
BENCHMARK(timeRoundTrips<FileLedgerRoundTrip>)->Name("BM_ReceiverScanRoundTripFileLedger")->UseManualTime();

// The target: `ratio` is the receiver's median over the bare channel's, at most 1.3.
void BM_ReceiverAgainstSecureChannel(benchmark::State& state) {
    compareRoundTrips<SecureRoundTrip, ReceiverRoundTrip>(state, "channel", "receiver");
}
BENCHMARK(BM_ReceiverAgainstSecureChannel)->UseManualTime();

void BM_FileLedgerReceiverAgainstSecureChannel(benchmark::State& state) {
    if (BenchFolder().onTmpfs()) {
        state.SetLabel("tmpfs: not a real disk");
    }
    compareRoundTrips<SecureRoundTrip, FileLedgerRoundTrip>(state, "channel", "receiver");
}
BENCHMARK(BM_FileLedgerReceiverAgainstSecureChannel)->UseManualTime();

} // namespace
