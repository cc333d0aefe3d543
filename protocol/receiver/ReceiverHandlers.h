#pragma once

#include "protocol/ledger/ScanDecision.h"
#include "protocol/pairing/PairingRequest.h"
#include "protocol/pairing/TrustedDevice.h"
#include "protocol/receiver/ReceiverEvent.h"
#include "protocol/wire/WireTypes.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>

namespace vantorel {

// The six callbacks through which the receiver server asks the app (ReceiverServer::Handlers).
// Each may be called from any thread, concurrently: the listener's strand, a connection's
// coroutine, or the app's own call into the server. None is called with a server lock held.
//
// The asynchronous ones return coroutines that run on the calling connection's executor.
// C++ has no ambient task cancellation, so they get a std::stop_token. For approvePairing a stop
// is requested when the connection gives up on the answer, and what it returns after a stop is
// ignored. For handleScan a stop is requested only when the server stops (or the scan arrived
// after its connection closed): a scan whose phone just left is still typed, and its decision is
// still recorded, so that a resend is not typed twice. The server keeps this record for
// its whole life and calls the stored callbacks, so a coroutine lambda may use its captures.
struct ReceiverHandlers {
    // The stored record of a phone, by its 32-byte raw public key. Synchronous.
    std::function<std::optional<TrustedDevice>(std::span<const std::uint8_t> publicKey)> trustedDevice;
    // The user's decision on a pairing: true approves.
    std::function<asio::awaitable<bool>(PairingRequest request, std::stop_token cancelled)> approvePairing;
    // Stores an approved pairing; throwing fails the pairing. Synchronous.
    std::function<void(const TrustedDevice& device)> didPair;
    // Runs one scan through the app and returns what became of it.
    std::function<asio::awaitable<ScanDecision>(ScanItem item, TrustedDevice device,
                                                std::stop_token cancelled)>
        handleScan;
    // A scan refused unhandled because the receiver stopped after handing it over and before
    // its decision was kept (it may be partly typed): the app keeps it where the user sees it,
    // and the phone is answered when this returns. Keeping it may wait on a disk, so it is done
    // off the network thread. Optional.
    std::function<asio::awaitable<void>(ScanItem item, TrustedDevice device, ScanDecision decision)>
        refusedAfterStop;
    // The computer as this phone is to see it. Synchronous.
    std::function<ComputerState(const TrustedDevice& device)> currentState;
    // Only on the server's events strand, one event at a time, in the order they were raised,
    // never inside another server call. That strand shares the network executor: hand the event
    // on (to the GUI thread) rather than work on it here.
    std::function<void(const ReceiverEvent& event)> event;
};

} // namespace vantorel
