/*
 * Builds pairing requests with fixed values and runs an approval centre on time that moves only
 * when a test says so. A derived fixture creates the centre before the first decide(), which
 * returns a shared slot for the callback to fill. An empty slot means no answer yet, so a test can
 * tell that from a yes or a no.
 */
#pragma once

#include "app/devices/ApprovalCenter.h"
#include "app/output_widgets/ManualScheduler.h"

#include <QCoreApplication>
#include <QEvent>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace vantorel::testing {

inline PairingRequest pairingRequest(std::string name, bool nameAlreadyPaired = false) {
    PairingRequest made;
    made.deviceName = std::move(name);
    made.devicePublicKey = Bytes(32, 7);
    made.deviceId = "3f9ab04411cd2e77";
    made.shortId = "3f9a";
    made.verificationCode = "042917";
    made.host = "192.168.1.23";
    made.platform = "iOS 18.2";
    made.appVersion = "1.4.0";
    made.nameAlreadyPaired = nameAlreadyPaired;
    return made;
}

// A centre on a clock the test moves, and the answers its callers got.
class ApprovalTestBase : public ::testing::Test {
  protected:
    using Answer = std::shared_ptr<std::optional<bool>>;

    Answer decide(const std::string& name, bool duplicateName = false) {
        auto answer = std::make_shared<std::optional<bool>>();
        center->decide(pairingRequest(name), duplicateName, {}, [answer](bool allow) {
            EXPECT_FALSE(answer->has_value()) << "answered twice";
            *answer = allow;
        });
        return answer;
    }

    void advance(double seconds) {
        now += seconds;
        // The clock has moved by now, so a time-out that fires here reads the later time. Parts of
        // a millisecond are cut off: 39.5 becomes 39500.
        scheduler.advance(std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
    }

    // Widgets handed to deleteLater go now, as they would when the event loop comes round.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void TearDown() override {
        // The centre goes while the scheduler and clock it was built on still exist.
        center.reset();
        flushDeletes();
    }

    ManualScheduler scheduler;
    double now = 1'700'000'000;
    std::function<double()> clock = [this] { return now; };
    std::unique_ptr<ApprovalCenter> center;
};

} // namespace vantorel::testing
