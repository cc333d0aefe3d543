#pragma once

#include "app/controller/controller/ControllerFixture.h"
#include "app/controller/controller/ScriptedServer.h"

#include <QCoreApplication>
#include <QEvent>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::testing {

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
    std::shared_ptr<CountingLinkClipboard> clipboard = std::make_shared<CountingLinkClipboard>();
};

} // namespace vantorel::testing
