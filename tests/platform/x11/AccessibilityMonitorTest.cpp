/*
 * Drives an AccessibilityMonitor without real waiting: FakeTimers hands it a timer factory,
 * records what the monitor schedules, and the test calls the stored ticks itself. A local variable
 * read by the injected check stands in for the system's trust state, so a test changes it and then
 * ticks or polls to let the monitor notice. The last test instead asks the static trust check
 * about real X servers, with and without XTEST.
 */
#include "platform/x11/AccessibilityMonitor.h"

#include "X11TestSupport.h"

#include <vector>

namespace vantorel::x11 {
namespace {

using namespace std::chrono_literals;

// Timers the test fires by hand; each remembers its interval and whether it was stopped.
struct FakeTimers {
    struct Timer {
        std::chrono::milliseconds interval;
        std::chrono::milliseconds tolerance;
        std::function<void()> tick;
        bool live = true;
    };

    // Invalidating or destroying the handle only clears the live flag. The Timer is shared with
    // the timers list, so its tick can still be inspected and called afterwards.
    class Handle : public RepeatingTimer {
      public:
        explicit Handle(std::shared_ptr<Timer> timer) : timer_(std::move(timer)) {}
        ~Handle() override { timer_->live = false; }
        void invalidate() override { timer_->live = false; }

      private:
        std::shared_ptr<Timer> timer_;
    };

    // The returned factory captures this, so the FakeTimers must outlive every use of it; the
    // tests declare it before the monitor for that reason.
    RepeatingTimerFactory factory() {
        return [this](std::chrono::milliseconds interval, std::chrono::milliseconds tolerance,
                      std::function<void()> tick) {
            timers.push_back(std::make_shared<Timer>(Timer{interval, tolerance, std::move(tick)}));
            return std::make_unique<Handle>(timers.back());
        };
    }

    std::size_t liveCount() const {
        std::size_t count = 0;
        for (const auto& timer : timers) {
            count += timer->live ? 1 : 0;
        }
        return count;
    }

    std::vector<std::shared_ptr<Timer>> timers;
};

TEST(AccessibilityMonitor, PollsReportEachChangeOnceAndReArmTheTimer) {
    FakeTimers timers;
    bool trusted = false;
    std::vector<bool> changes;
    AccessibilityMonitor monitor(timers.factory(), [&] { return trusted; });
    EXPECT_FALSE(monitor.isTrusted());
    monitor.setOnChange([&](bool value) { changes.push_back(value); });
    monitor.scheduleTimer();
    ASSERT_EQ(timers.timers.size(), 1u);
    EXPECT_EQ(timers.timers[0]->interval, 1000ms);
    EXPECT_EQ(timers.timers[0]->tolerance, 250ms);

    timers.timers[0]->tick();
    EXPECT_TRUE(changes.empty()) << "no change, same timer";
    EXPECT_EQ(timers.timers.size(), 1u);

    // The change is reported once and the 1000 ms timer gives way to a new one at 3000 ms. The
    // list then holds two timers, of which one is live.
    trusted = true;
    timers.timers[0]->tick();
    EXPECT_EQ(changes, std::vector<bool>{true});
    ASSERT_EQ(timers.timers.size(), 2u);
    EXPECT_EQ(timers.timers[1]->interval, 3000ms);
    EXPECT_EQ(timers.timers[1]->tolerance, 750ms);
    EXPECT_EQ(timers.liveCount(), 1u);

    trusted = false;
    monitor.setOnChange({});
    monitor.poll();
    EXPECT_FALSE(monitor.isTrusted()) << "a change without onChange is still recorded";
    EXPECT_EQ(timers.timers.back()->interval, 1000ms);
    // Scheduling again replaces the running timer, so the live count stays at one.
    monitor.scheduleTimer();
    EXPECT_EQ(timers.liveCount(), 1u);

    monitor.stop();
    EXPECT_EQ(timers.liveCount(), 0u);
    const auto lastTick = timers.timers.back()->tick;
    lastTick(); // a tick that was already on its way
    EXPECT_EQ(changes.size(), 1u);
}

TEST(AccessibilityMonitor, ATickAfterTheMonitorIsGoneDoesNothing) {
    FakeTimers timers;
    int checks = 0;
    std::function<void()> tick;
    {
        // The check counts its own calls and stays false for the first 100, so a rising count
        // alone shows that the monitor asked.
        AccessibilityMonitor monitor(timers.factory(), [&] { return ++checks > 100; });
        monitor.scheduleTimer();
        tick = timers.timers.back()->tick;
    }
    const int before = checks;
    tick();
    EXPECT_EQ(checks, before);
}

using AccessibilityTrustTest = testing::X11Test;

TEST_F(AccessibilityTrustTest, TrustedInAnX11SessionWithXTestOnly) {
    EXPECT_TRUE(AccessibilityMonitor::isProcessTrusted("x11", "", {}));
    EXPECT_TRUE(AccessibilityMonitor::isProcessTrusted("", "", {}));
    // A session type of wayland is enough to refuse, and with an empty type a Wayland display name
    // refuses too.
    EXPECT_FALSE(AccessibilityMonitor::isProcessTrusted("wayland", "", {}));
    EXPECT_FALSE(AccessibilityMonitor::isProcessTrusted("", "wayland-0", {}));
    EXPECT_FALSE(AccessibilityMonitor::isProcessTrusted("x11", "", ":999"));
    testing::PrivateXServer withoutXTest({"-extension", "XTEST"});
    EXPECT_FALSE(AccessibilityMonitor::isProcessTrusted("x11", "", withoutXTest.displayName()));
}

} // namespace
} // namespace vantorel::x11
