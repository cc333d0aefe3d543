#pragma once

#include "protocol/client/ClientInfo.h"
#include "protocol/client/ClientTiming.h"
#include "protocol/client/ScannerSession.h"
#include "protocol/crypto/Curve25519PrivateKey.h"
#include "protocol/pairing/PairedComputer.h"
#include "protocol/pairing/PairingPayload.h"
#include "protocol/wire/Endpoint.h"
#include "protocol/wire/WireTypes.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {

// The phone's way into a computer: pairing from a pairing link, or resuming with a paired
// computer. Keeps no state between calls. Both throw only ConnectionError, or
// std::system_error(operation_aborted) when the awaiting coroutine is cancelled. Connections
// run on the awaiting coroutine's executor. The timing has no default: a default argument would
// be a temporary of the caller's co_await expression, which GCC 12 destroys twice.
namespace ScannerClient {

// What a pairing gives: the record to keep for later resumes, and a session not yet started.
struct Pairing {
    PairedComputer computer;
    std::shared_ptr<ScannerSession> session;
};

// Tries `endpoints`, then the payload's hosts, in turn, until the computer welcomes the phone.
// Once the computer's user has been asked to approve, no other address is tried.
// onLocalNetworkDenied is called at most once per call, from a connection's strand;
// onAwaitingApproval gets the 6-digit code to show, on the awaiting coroutine.
asio::awaitable<Pairing> pair(PairingPayload payload, Curve25519PrivateKey identity, ClientInfo client,
                              std::vector<Endpoint> endpoints, double approvalTimeout,
                              std::function<void()> onLocalNetworkDenied,
                              std::function<void(const std::string& code)> onAwaitingApproval,
                              ClientTiming timing);

// One attempt on one endpoint, every wait bounded by `timeout` seconds.
asio::awaitable<std::shared_ptr<ScannerSession>> resume(PairedComputer computer, Endpoint endpoint,
                                                        Curve25519PrivateKey identity, ClientInfo client,
                                                        double timeout, ClientTiming timing);

// The addresses a pairing tries, in order: the known ones as given, then the payload's hosts
// that a phone accepts (private and link-local addresses), each once.
std::vector<Endpoint> pairingEndpoints(std::vector<Endpoint> known, const PairingPayload& payload);

// The device name cleaned and cut to 40 characters; the other texts as they are.
HandshakeRequest handshakeRequest(ConnectMode mode, const ClientInfo& client, std::int64_t protocolVersion,
                                  std::int64_t minProtocolVersion);

} // namespace ScannerClient

} // namespace vantorel
