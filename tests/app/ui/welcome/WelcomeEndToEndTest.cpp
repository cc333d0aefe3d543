// The first run as a user lives it, on the test X server: a real phone process pairs from the
// pair page (its code typed into the approval window), the flow moves on to the try-it page, and
// the phone's scan is typed through XTest into the page's field.

#include "app/controller/ReceiverController.h"
#include "app/controller/ServerCalls.h"
#include "app/desktop/x11/X11Desktop.h"
#include "app/desktop/x11/X11KeyEventPoster.h"
#include "app/desktop/x11/X11KeyboardLayouts.h"
#include "app/devices/InMemoryDeviceStorage.h"
#include "app/runtime/InMemorySettingsBackingStore.h"
#include "app/ui/approval/ApprovalView.h"
#include "app/ui/approval/ApprovalWindowController.h"
#include "app/ui/kit/TintedIconLabel.h"
#include "app/ui/welcome/TryItStep.h"
#include "app/ui/welcome/WelcomeFlow.h"
#include "platform/x11/FrontmostTracker.h"
#include "platform/x11/InputSourceSwitcher.h"
#include "platform/x11/KeyLayout.h"
#include "platform/x11/KeyPoster.h"
#include "platform/x11/SecureInputProbe.h"
#include "protocol/ledger/InMemoryScanLedger.h"
#include "support/PhoneProcess.h"
#include "support/TestServices.h"

#include "../../controller/controller/ControllerFixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <chrono>
#include <thread>

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;

// Turns the Qt event loop until `done` or the limit; true when done.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    // The condition is tested before the clock, so a condition that already holds returns true
    // without turning the event loop, and one that comes true during the last sleep still counts.
    // The limit is therefore the least time waited before giving up, not an exact one.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // processEvents returns as soon as nothing is pending, so the short sleep below keeps the
        // loop from spinning while other threads and the phone process work.
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Builds a real controller on the X11 typing path, with storage, settings and ledger in memory.
// Two threads are at work: the server runs on `thread` through `io`, while Qt, the views and the
// test body share the test's own thread. Whatever the server needs from the GUI therefore moves on
// only while the test pumps events.
class WelcomeEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_SERVICE("x11");
        // A failed assertion leaves SetUp here, before the thread and the tracker exist. TearDown
        // still runs then and has to cope with both missing.
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        thread = std::thread([this] { io.run(); });

        tracker = std::make_shared<x11::FrontmostTracker>();
        tracker->start();
        poster = std::make_shared<x11::KeyPoster>();
        // The layout gets a way to run tasks on the GUI thread. The queued connection defers a
        // task to a later turn of the event loop even when it is handed over on that thread.
        auto layout = std::make_shared<x11::KeyLayout>([](std::function<void()> task) {
            QMetaObject::invokeMethod(qApp, std::move(task), Qt::QueuedConnection);
        });

        ControllerServices services;
        services.defaults = std::make_shared<InMemorySettingsBackingStore>();
        services.supportDirectory = support.path();
        services.computerName = "Workbench";
        services.accessibilityTrusted = [] { return true; };
        services.deviceStorage = std::make_shared<InMemoryDeviceStorage>();
        services.scheduler = scheduler;
        services.clock = std::make_shared<FakeControllerClock>();
        services.hud = std::make_shared<RecordingHUD>(events);
        services.sound = std::make_shared<RecordingSound>(events);
        // No network address is offered; the test reaches the server over loopback instead.
        services.interfaceAddresses = [] { return std::vector<InterfaceAddress>{}; };
        services.activities = std::make_shared<FakeActivities>();
        services.approvalWindow = std::make_unique<ApprovalWindowController>();
        // Kept as a plain pointer because ownership moves into the controller below. It is valid
        // only as long as the controller lives.
        approvalWindow = static_cast<ApprovalWindowController*>(services.approvalWindow.get());
        services.desktop = std::make_shared<X11Desktop>(tracker, std::make_shared<x11::SecureInputProbe>(),
                                                        [] { return true; });
        services.keyboardLayouts =
            std::make_shared<X11KeyboardLayouts>(layout, std::make_shared<x11::InputSourceSwitcher>());
        services.keyPoster = std::make_shared<X11KeyEventPoster>(poster);
        // The same poster that sends the keys is told when a run ends; the callback holds its own
        // share of it.
        services.typingRunFinished = [poster = poster] { poster->finishRun(); };
        services.pasteboard = std::make_shared<FakePasteboard>();
        services.notices = std::make_shared<FakeNotices>();
        services.outputClock = std::make_shared<ContinuousOutputClock>();
        controller = std::make_unique<ReceiverController>(std::move(services));

        ReceiverConfiguration configuration = controller->serverConfiguration();
        // Port 0 lets the system pick a free port, so runs side by side don't collide. The test
        // reads the real port from the pairing.
        configuration.port = 0;
        controller->setServer(ServerCalls::make(io.get_executor(), StaticIdentity(), configuration,
                                                std::make_shared<InMemoryScanLedger>(100),
                                                controller->serverHandlers()));
        // As launch wires it: the paired phones reach the views on the GUI thread.
        controller->deviceStore().setChangeHandler([post = controller->guiThreadPoster(), this](const auto&) {
            // The list is read again when the task runs on the GUI thread, not taken from the
            // handler's argument, so a task that waited in the queue still passes on the current
            // devices.
            post([this] { controller->setDevices(controller->deviceStore().activeDevices()); });
        });
        controller->deviceStore().load();
        controller->setAccessibilityTrusted(true);
        controller->updateRuntime([](RuntimeState::Values& values) { values.accessibilityTrusted = true; });
    }

    void TearDown() override {
        // The controller goes first, while the tracker and the io thread it was wired to are still
        // running.
        controller.reset();
        // Objects left to deleteLater go only when their event is delivered, and no event loop
        // turn is sure to follow, so it is done by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (tracker) {
            tracker->stop();
        }
        // Dropping the guard and stopping the context makes run() return even with handlers
        // pending. The join must follow, since destroying a joinable std::thread terminates the
        // program.
        work.reset();
        io.stop();
        if (thread.joinable()) {
            thread.join();
        }
    }

    TemporaryDirectory support;
    TemporaryDirectory phone;
    asio::io_context io;
    // Keeps run() from returning before the server has given it work. It is built from `io`, so it
    // must be declared after it.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::thread thread;
    EventLog events;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<x11::FrontmostTracker> tracker;
    std::shared_ptr<x11::KeyPoster> poster;
    ApprovalWindowController* approvalWindow = nullptr;
    std::unique_ptr<ReceiverController> controller;
};

TEST_F(WelcomeEndToEndTest, PhonePairsFromThePairPageAndItsScanIsTypedIntoTheTryItField) {
    // Passed to each wait on the phone process: without it the GUI would stand still and could not
    // answer the phone.
    const auto pump = [] { QApplication::processEvents(QEventLoop::AllEvents, 10); };
    controller->setShowsWelcome(true);
    controller->setWelcomeStep(WelcomeStep::pair);
    WelcomeServices services;
    services.setLoginItemEnabled = [](bool) {};
    WelcomeFlow flow(*controller, nullptr, services);
    flow.resize(flow.sizeHint());
    flow.show();

    // The pair page offers a code by itself.
    ASSERT_TRUE(pumpUntil([&] { return controller->pairing() && controller->pairing()->link(); }));
    const std::uint16_t port = controller->pairing()->port();
    const std::string address = "127.0.0.1:" + std::to_string(port);
    PhoneProcess pairing = PhoneProcess::pair(phone.path(), address, *controller->pairing()->link());
    const std::optional<std::string> code = pairing.readCode(20s, pump);
    ASSERT_TRUE(code);

    // The user types the phone's code into the approval window and allows it.
    ASSERT_TRUE(pumpUntil([&] { return approvalWindow->isWindowVisible(); }));
    auto* approval = approvalWindow->window()->findChild<ApprovalView*>();
    ASSERT_NE(approval, nullptr);
    QTest::keyClicks(approval->codeField(), QString::fromStdString(*code));
    // click() does nothing on a disabled button, so wait until the typed code has enabled it.
    ASSERT_TRUE(pumpUntil([&] { return approval->allowButton()->isEnabled(); }, 5s));
    approval->allowButton()->click();
    const PhoneProcess::Ended paired = pairing.wait(20s, pump);
    ASSERT_EQ(paired.status, 0) << paired.err;

    ASSERT_TRUE(pumpUntil([&] { return controller->welcomeStep() == WelcomeStep::tryIt; }));
    // Fetched only after the step has changed; the cast gives null for a page of another type.
    auto* page = qobject_cast<TryItStep*>(flow.page());
    ASSERT_NE(page, nullptr);
    // Back in the flow's window with the field focused, as after a click into it.
    flow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&flow));
    page->field()->setFocus();
    // Typing into the app's own window must be allowed before the scan is sent.
    ASSERT_TRUE(pumpUntil([&] { return controller->runtime().snapshot().selfTargetAllowed; }, 5s));

    // The default template types the code and then Return: the field keeps the code and the
    // flow stays where it is.
    PhoneProcess send = PhoneProcess::send(phone.path(), address, {"4006381333931"});
    const PhoneProcess::Ended sent = send.wait(30s, pump);
    ASSERT_EQ(sent.status, 0) << sent.err;
    // The fields are separated by tabs, and the two tabs in a row leave the third one empty.
    EXPECT_EQ(sent.out, std::vector<std::string>{"4006381333931\ttyped\t\tVantorel"});
    // The phone may have its answer before the key events have come back from the X server to the
    // field, so the text is waited for.
    ASSERT_TRUE(pumpUntil([&] { return page->field()->text() == "4006381333931"; }, 5s))
        << page->field()->text().toStdString();
    ASSERT_TRUE(pumpUntil([&] { return controller->tryItCode().has_value(); }, 5s));
    EXPECT_EQ(controller->tryItCode(), "4006381333931");
    ASSERT_NE(page->resultLine(), nullptr);
    EXPECT_EQ(page->resultLine()->title(), "It works! Vantorel typed 4006381333931.");
    // The condition never holds, so this simply pumps events for 300 ms. A late reaction to the
    // Return gets time to show before the checks that nothing moved.
    pumpUntil([] { return false; }, 300ms);
    EXPECT_TRUE(controller->showsWelcome());
    EXPECT_EQ(controller->welcomeStep(), WelcomeStep::tryIt);
    EXPECT_EQ(page->field()->text(), "4006381333931");

    // Another window in front: our own typing is off again.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(pumpUntil([&] { return !controller->runtime().snapshot().selfTargetAllowed; }, 5s));
}

} // namespace
} // namespace vantorel::testing
