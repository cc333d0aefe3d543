#pragma once

#include "core/base/Log.h"

#include <string>

namespace vantorel {

// The protocol module logs under the app id; until the app sets one, under
// "dev.uzuvazi.vidurido". An empty id restores that default.
void setProtocolLogSubsystem(std::string subsystem);
std::string protocolLogSubsystem();

// Category "receiver": the receiver server and its connections.
Logger receiverLogger();
// Category "ledger": the scan ledger and the connection's ledger steps.
Logger ledgerLogger();

} // namespace vantorel
