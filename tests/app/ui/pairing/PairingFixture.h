#pragma once

#include "app/controller/controller/ControllerFixture.h"

#include <QCoreApplication>
#include <QEvent>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::testing {

// A receiver server whose starts finish when the test says so.
class ScriptedServer final : public ReceiverServing {
  public:
    explicit ScriptedServer(FakeControllerClock& clock) : clock_(clock) {}

    void start(std::function<void(StartResult)> done) override { pendingStarts.push_back(std::move(done)); }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    PairingOffer makePairingPayload(std::vector<std::string> hosts, double lifetime) override {
        ++offers;
        PairingOffer offer;
        offer.payload.computerKey = Bytes(32, 0x11);
        offer.payload.secret = Bytes(32, static_cast<std::uint8_t>(offers));
        offer.payload.hosts = std::move(hosts);
        offer.payload.port = 50'000;
        offer.payload.computerName = "Workbench";
        offer.expiresAt = clock_.wall + lifetime;
        return offer;
    }
    void cancelPairing() override { ++cancels; }
    void broadcastState() override {}
    void updateConfiguration(const std::function<void(ReceiverConfiguration&)>&) override {}
    void removeDevice(std::span<const std::uint8_t>) override {}

    void finishStart(std::optional<std::uint16_t> port) {
        ASSERT_FALSE(pendingStarts.empty());
        auto done = std::move(pendingStarts.front());
        pendingStarts.pop_front();
        running = port.has_value();
        StartResult result;
        result.port = port;
        done(result);
    }

    std::deque<std::function<void(StartResult)>> pendingStarts;
    bool running = false;
    int offers = 0;
    int cancels = 0;

  private:
    FakeControllerClock& clock_;
};

// A clipboard that counts its changes, as the controller's port expects.
class CountingClipboard final : public LinkClipboardAccess {
  public:
    std::int64_t changeCount() const override { return count; }
    void setText(const std::string& value) override {
        text = value;
        ++count;
    }
    void clear() override {
        text.clear();
        ++count;
    }
    std::string text;
    std::int64_t count = 0;
};

// A controller over a scripted server, with helpers that move an offer through its phases.
class PairingFixture : public ControllerFixture {
  protected:
    PairingFixture() { linkClipboard = clipboard; }

    ReceiverController& subject() {
        ReceiverController& made = controller();
        if (!made.server()) {
            made.setServer(server);
        }
        return made;
    }

    // Delivers what was posted to the GUI thread, and deletes what was handed to deleteLater.
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void advance(std::chrono::milliseconds step) {
        clock->advance(step);
        scheduler->advance(step);
        settle();
    }

    // The receiver came up for the offer the controller started: a code is on show.
    void finishStart() {
        server->finishStart(50'000);
        settle();
    }

    // A session set up by hand in `phase`, with a code behind it as the controller leaves it.
    std::shared_ptr<PairingSession> sessionIn(PairingSession::Phase phase, bool withCode = true) {
        auto session = std::make_shared<PairingSession>();
        if (withCode) {
            session->showCode(link, clock->wall + 300, {"192.168.1.20", "10.0.0.7"}, 50'000);
        }
        if (phase == PairingSession::Phase::paired) {
            session->setPaired("Workshop iPhone");
        } else {
            session->setPhase(phase);
        }
        return session;
    }

    const std::string link = "vantorel://pair?v=1&k=AAAA&s=BBBB&h=192.168.1.20,10.0.0.7&p=50000&n=Workbench";
    std::shared_ptr<ScriptedServer> server = std::make_shared<ScriptedServer>(*clock);
    std::shared_ptr<CountingClipboard> clipboard = std::make_shared<CountingClipboard>();
};

} // namespace vantorel::testing
