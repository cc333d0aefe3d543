/*
 * Adapts ReceiverServer to the interface the controller drives. Most calls are forwarded directly
 * on the caller's thread; start instead runs as a coroutine on the server's executor and turns
 * exceptions into a StartResult. make builds the server and hands it to the wrapper, which stops
 * it when destroyed.
 */
#include "app/controller/ServerCalls.h"

#include "protocol/receiver/ReceiverServer.h"
#include "protocol/transport/ConnectionError.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

namespace vantorel::ServerCalls {
namespace {

class LiveServer final : public ReceiverServing {
  public:
    explicit LiveServer(std::shared_ptr<ReceiverServer> server) : server_(std::move(server)) {}
    ~LiveServer() override { server_->stop(); }

    void start(std::function<void(StartResult)> done) override {
        // The coroutine holds its own share of the server, not the wrapper, so a start still under
        // way stays valid after the wrapper is gone.
        asio::co_spawn(
            server_->executor(),
            [server = server_, done]() -> asio::awaitable<void> {
                StartResult result;
                // Failures have to be caught here: a detached coroutine reports to nobody, so
                // `done` would not be called and the controller would keep waiting for the start.
                try {
                    // The port is set only on success, and finishStart tells success from failure
                    // by it.
                    result.port = co_await server->start();
                } catch (const ConnectionError& error) {
                    result.error = error.what();
                    result.code = static_cast<long>(error.kind());
                } catch (const std::exception& error) {
                    result.error = error.what();
                    // Marks a failure that has no ConnectionError kind to report.
                    result.code = -1;
                }
                // Runs on the server's executor, so the callback has to hop to its own thread.
                done(std::move(result));
            },
            asio::detached);
    }
    void stop() override { server_->stop(); }
    bool isRunning() const override { return server_->isRunning(); }
    PairingOffer makePairingPayload(std::vector<std::string> hosts, double lifetime) override {
        ReceiverServer::PairingOffer offer = server_->makePairingPayload(std::move(hosts), lifetime);
        return PairingOffer{std::move(offer.payload), offer.expiresAt};
    }
    void cancelPairing() override { server_->cancelPairing(); }
    void broadcastState() override { server_->broadcastState(); }
    void updateConfiguration(const std::function<void(ReceiverConfiguration&)>& change) override {
        server_->updateConfiguration(change);
    }
    void removeDevice(std::span<const std::uint8_t> publicKey) override {
        server_->removeDevice(publicKey, ByeReason::removed);
    }

  private:
    std::shared_ptr<ReceiverServer> server_;
};

} // namespace

std::shared_ptr<ReceiverServing> make(asio::any_io_executor executor, StaticIdentity identity,
                                      ReceiverConfiguration configuration, std::shared_ptr<ScanLedger> ledger,
                                      ReceiverHandlers handlers,
                                      std::shared_ptr<ServiceAdvertiser> advertiser) {
    // Only the advertiser is set; the other fields keep their defaults.
    ReceiverServer::Environment environment;
    environment.advertiser = std::move(advertiser);
    return std::make_shared<LiveServer>(ReceiverServer::make(std::move(executor), std::move(identity),
                                                             std::move(configuration), std::move(ledger),
                                                             std::move(handlers), std::move(environment)));
}

} // namespace vantorel::ServerCalls
