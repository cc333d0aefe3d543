#pragma once

// The receiver server as the controller calls it. The server has a member named like Qt's
// `emit` keyword, so its header stays out of every file that sees Qt's; these calls reach it
// from a file that does not.

#include "app/controller/ReceiverServing.h"
#include "protocol/ledger/ScanLedger.h"
#include "protocol/pairing/StaticIdentity.h"
#include "protocol/receiver/ReceiverConfiguration.h"
#include "protocol/receiver/ReceiverHandlers.h"
#include "protocol/receiver/ServiceAdvertiser.h"

#include <asio/any_io_executor.hpp>

#include <memory>

namespace vantorel {

namespace ServerCalls {

std::shared_ptr<ReceiverServing> make(asio::any_io_executor executor, StaticIdentity identity,
                                      ReceiverConfiguration configuration, std::shared_ptr<ScanLedger> ledger,
                                      ReceiverHandlers handlers,
                                      std::shared_ptr<ServiceAdvertiser> advertiser = nullptr);

} // namespace ServerCalls
} // namespace vantorel
