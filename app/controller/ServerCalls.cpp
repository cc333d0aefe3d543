#include "app/controller/ServerCalls.h"

#include "protocol/receiver/ReceiverServer.h"

namespace vantorel::ServerCalls {

std::shared_ptr<ReceiverServer> make(asio::any_io_executor executor, StaticIdentity identity,
                                     ReceiverConfiguration configuration, std::shared_ptr<ScanLedger> ledger,
                                     ReceiverHandlers handlers) {
    return ReceiverServer::make(std::move(executor), std::move(identity), std::move(configuration),
                                std::move(ledger), std::move(handlers));
}

void broadcastState(ReceiverServer& server) {
    server.broadcastState();
}

} // namespace vantorel::ServerCalls
