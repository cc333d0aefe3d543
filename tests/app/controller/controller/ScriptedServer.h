/*
 * Stands in for the receiver server and the link clipboard in controller tests. Starts are queued
 * with their callbacks until a test finishes them one at a time, with a port for success or
 * without one for failure, while public counters record the other calls. Pairing offers take their
 * expiry from the shared fake clock, which is held by reference and so must outlive the server.
 */
#pragma once

#include "ControllerFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantorel::testing {

// A receiver server whose starts finish only when the test says so.
class ScriptedServer final : public ReceiverServing {
  public:
    explicit ScriptedServer(FakeControllerClock& clock) : clock_(clock) {}

    void start(std::function<void(StartResult)> done) override {
        ++starts;
        pendingStarts.push_back(std::move(done));
    }
    void stop() override {
        ++stops;
        // Pending starts stay queued across a stop, so finishing one with a port afterwards sets
        // running again.
        running = false;
    }
    bool isRunning() const override { return running; }
    PairingOffer makePairingPayload(std::vector<std::string> hosts, double lifetime) override {
        ++offers;
        PairingOffer offer;
        offer.payload.computerKey = Bytes(32, 0x11);
        // The running count fills the secret, so successive offers differ: the first holds 32
        // bytes of 1, the second 32 bytes of 2.
        offer.payload.secret = Bytes(32, static_cast<std::uint8_t>(offers));
        offer.payload.hosts = std::move(hosts);
        offer.payload.port = 50'000;
        offer.payload.computerName = "Workbench";
        // At wall time 1000 with a lifetime of 60 and a shift of -61, the offer ended at 999.
        offer.expiresAt = clock_.wall + lifetime + expiryShift;
        return offer;
    }
    void cancelPairing() override { ++cancels; }
    void broadcastState() override { ++broadcasts; }
    void updateConfiguration(const std::function<void(ReceiverConfiguration&)>&) override {}
    void removeDevice(std::span<const std::uint8_t>) override {}

    // Finishes the oldest pending start.
    void finishStart(std::optional<std::uint16_t> port) {
        ASSERT_FALSE(pendingStarts.empty());
        auto done = std::move(pendingStarts.front());
        // The callback leaves the queue before it runs, so it may call start again without
        // disturbing the entry being finished.
        pendingStarts.pop_front();
        running = port.has_value();
        StartResult result;
        result.port = port;
        if (!port) {
            result.error = "address in use";
            result.code = 98;
        }
        done(result);
    }

    std::deque<std::function<void(StartResult)>> pendingStarts;
    bool running = false;
    int starts = 0;
    int stops = 0;
    int offers = 0;
    int cancels = 0;
    int broadcasts = 0;
    // Added to every offer's lifetime: negative makes an offer that is already over.
    double expiryShift = 0;

  private:
    FakeControllerClock& clock_;
};

// A clipboard that counts its changes, as the controller's port expects.
class CountingLinkClipboard final : public LinkClipboardAccess {
  public:
    std::int64_t changeCount() const override { return count; }
    void setText(const std::string& value) override {
        text = value;
        // Setting the same text again still counts as a change.
        ++count;
    }
    void clear() override {
        text.clear();
        ++count;
    }
    std::string text;
    std::int64_t count = 0;
};

} // namespace vantorel::testing
