/*
 * Builds a ReceiverController for tests. The fixture's fields hold the services, and the first
 * call to controller() collects them and constructs the controller, so a field set later reaches
 * it only where a shared object or a lambda is read again. The HUD, sound and timeline fakes write
 * to the fixture's event list by reference, which lets a test compare the order of their effects
 * as one vector. Time has separate hands: clock gives the readings, scheduler fires timers, and
 * timeline releases the debounced state save, so a test moves the ones it needs.
 */
#pragma once

// A receiver controller over fakes for the desktop and the clocks, with real stores in a
// temporary folder. Every visible effect of a recorded scan lands in one event list.

#include "app/controller/ReceiverController.h"
#include "app/devices/InMemoryDeviceStorage.h"
#include "app/runtime/InMemorySettingsBackingStore.h"

#include "../../output/OutputFakes.h"
#include "../../output_widgets/ManualScheduler.h"
#include "../../runtime/ManualQueueTimeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::testing {

using EventLog = std::vector<std::string>;

class FakeControllerClock final : public ControllerClock {
  public:
    double now() const override { return wall; }
    ContinuousClock::time_point continuousNow() const override { return continuous; }
    TimeZone timeZone() const override { return zone; }

    // Moves the wall and the continuous clock by the same step, as real time does. The scheduler
    // is not touched, so a test that moves this clock alone plays a computer whose timers stood
    // still during sleep.
    void advance(std::chrono::milliseconds step) {
        // wall counts seconds as a double, so 1500 ms adds 1.5 and no fraction is lost.
        wall += std::chrono::duration<double>(step).count();
        continuous += step;
    }

    double wall = 1'773'480'413.0; // 2026-03-14 09:26:53 UTC
    ContinuousClock::time_point continuous{std::chrono::hours(5)};
    // UTC+1 without daylight saving: the local day turns at 23:00 UTC, so 22:59:30 UTC on March 14
    // is still the 14th and 23:00:00 is the 15th.
    TimeZone zone = TimeZone::fixedOffset(3600);
};

// Binds to the event list, which must outlive it. The order of effects goes to that list, the
// content to shown.
class RecordingHUD final : public HeadsUpDisplaying {
  public:
    explicit RecordingHUD(EventLog& events) : events_(events) {}
    void show(const HUDContent& content) override {
        events_.push_back("hud");
        shown.push_back(content);
    }
    std::vector<HUDContent> shown;

  private:
    EventLog& events_;
};

class RecordingSound final : public SoundPlayer {
  public:
    explicit RecordingSound(EventLog& events) : events_(events) {}
    void play(const std::string& name, double) override {
        events_.push_back("sound");
        played.push_back(name);
    }
    std::vector<std::string> played;

  private:
    EventLog& events_;
};

// Tells when the state store schedules its debounced save.
class RecordingTimeline final : public QueueTimeline {
  public:
    explicit RecordingTimeline(EventLog& events) : events_(events) {}
    void after(std::chrono::milliseconds delay, std::function<void()> start) override {
        // Logged when the save is scheduled, not when it runs: the start function waits in manual
        // until a test advances it.
        events_.push_back("state save scheduled");
        manual.after(delay, std::move(start));
    }
    ManualQueueTimeline manual;

  private:
    EventLog& events_;
};

// Trust is granted here whatever the fixture's trusted flag says; that flag reaches the controller
// through a service of its own.
class FakeDesktop final : public DesktopInspecting {
  public:
    std::optional<AppIdentity> frontmostApplication() const override { return std::nullopt; }
    std::optional<std::int32_t> focusedApplicationPID() const override { return std::nullopt; }
    std::optional<AppIdentity> application(std::int32_t) const override { return std::nullopt; }
    bool accessibilityTrusted() const override { return true; }
    bool secureInputActive() const override { return false; }
};

// Answers as a layout that can already type ASCII, so no switch is wanted and there is nothing to
// restore.
class FakeLayouts final : public KeyboardLayouts {
  public:
    std::shared_ptr<const KeyMap> currentKeyMap() const override { return std::make_shared<KeyMap>(); }
    std::optional<bool> currentInputSourceIsASCIICapable() const override { return true; }
    InputSourceSwitch switchToASCII() override { return InputSourceSwitch::notNeeded; }
    void restoreSaved() override {}
    void reload() override {}
};

class FakeActivities final : public ActivityProviding {
  public:
    // Counts up before answering, so the first token is 1 and no two calls share one.
    Token beginActivity(std::uint64_t, const std::string&) override { return ++next; }
    void endActivity(Token) override {}
    Token next = 0;
};

// Registration takes effect at once. A test can also write current directly, which stands for a
// change made outside the app.
class FakeLoginService final : public LoginService {
  public:
    Status status() override { return current; }
    void registerApp() override { current = Status::enabled; }
    void unregisterApp() override { current = Status::notRegistered; }
    Status current = Status::notRegistered;
};

// Answers that it knows no decision for a scan and drops what record gives it. It keeps the keys
// passed to forget and the batches passed to keepDecisions.
class RecordingLedger final : public ScanLedger {
  public:
    std::optional<ScanDecision> decision(std::string_view, const Uuid&) override { return std::nullopt; }
    void record(std::string_view, const Uuid&, const ScanDecision&) override {}
    void forget(std::string_view deviceKey) override { forgotten.emplace_back(deviceKey); }
    void keepDecisions(std::span<const KeptDecision> scans) override {
        // Runs before the batch is stored, so a test can look at other state, such as the file on
        // disk, while the call is still in progress.
        if (whileKeeping) {
            whileKeeping();
        }
        // The span is a view of the caller's data, so ids and decisions are copied out to outlast
        // the call.
        std::vector<std::pair<Uuid, ScanDecision>> call;
        for (const KeptDecision& scan : scans) {
            call.emplace_back(scan.scanId, scan.decision);
        }
        kept.push_back(std::move(call));
    }
    std::function<void()> whileKeeping;
    std::vector<std::string> forgotten;
    // Each keepDecisions call: the scans and their decisions.
    std::vector<std::vector<std::pair<Uuid, ScanDecision>>> kept;
};

// Counts a controller signal's emissions.
class SignalCount {
  public:
    // The slot captures this, so the destructor must cut the connection; otherwise a later
    // emission would write to a counter that is gone.
    SignalCount(ReceiverController* controller, void (ReceiverController::*signal)())
        : connection_(QObject::connect(controller, signal, [this] { ++count_; })) {}
    ~SignalCount() { QObject::disconnect(connection_); }
    int count() const { return count_; }

  private:
    int count_ = 0;
    QMetaObject::Connection connection_;
};

// The key byte fills all 32 bytes of the public key, so devices made with different bytes are
// different phones to a lookup by key. deviceKey is the same for all of them.
inline TrustedDevice makeDevice(std::string name, std::uint8_t keyByte, double pairedAt = 1'700'000'000) {
    TrustedDevice device;
    device.name = std::move(name);
    device.publicKey = Bytes(32, keyByte);
    device.deviceKey = Bytes(32, 0xEE);
    device.pairedAt = pairedAt;
    return device;
}

class ControllerFixture : public ::testing::Test {
  protected:
    ControllerFixture() {
        // Process id plus a running number, such as controller-test-4711-0 and then
        // controller-test-4711-1: test processes side by side and fixtures within one process get
        // folders of their own.
        folder = std::filesystem::temp_directory_path() /
                 ("controller-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(folder);
    }
    ~ControllerFixture() override {
        // The controller has its support directory here, so it must be gone before the folder is
        // removed.
        controller_.reset();
        // With an error_code, a failed removal is passed over instead of thrown out of a
        // destructor, which would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Stores settings as an earlier run left them.
    void storeSettings(const AppSettings& settings) { SettingsStore(defaults).save(settings); }

    // Builds the controller at the first call and returns the same one from then on. After
    // destroyController the next call builds another over the same stores, so saved settings and
    // devices carry over.
    ReceiverController& controller() {
        if (!controller_) {
            ControllerServices services;
            services.defaults = defaults;
            services.supportDirectory = folder;
            services.computerName = "Workbench";
            services.appVersion = appVersion;
            services.debugLaunch = debugLaunch;
            // Reads the field at the time of the call, so a test may flip trusted after
            // construction. The captured this is why the controller must not outlive the fixture.
            services.accessibilityTrusted = [this] { return trusted; };
            services.deviceStorage = deviceStorage ? deviceStorage : storage;
            services.scheduler = scheduler;
            services.stateTimeline = timeline;
            services.clock = clock;
            services.hud = hud;
            services.sound = sound;
            services.interfaceAddresses = [this] { return addresses; };
            services.activities = std::make_shared<FakeActivities>();
            services.loginService = loginService;
            services.linkClipboard = linkClipboard;
            services.desktop = desktop;
            services.keyboardLayouts = std::make_shared<FakeLayouts>();
            services.keyPoster = std::make_shared<FakePoster>();
            services.pasteboard = std::make_shared<FakePasteboard>();
            services.notices = std::make_shared<FakeNotices>();
            services.outputClock = std::make_shared<ManualClock>();
            services.outputExecutor = outputExecutor;
            services.receiverPort = receiverPort;
            services.approvalWindow = std::move(approvalWindow);
            if (customize) {
                customize(services);
            }
            controller_ = std::make_unique<ReceiverController>(std::move(services));
        }
        return *controller_;
    }

    void destroyController() { controller_.reset(); }

    // The controller's devices as storage preparation publishes them.
    void loadDevices() {
        // The store must be filled from storage first, since the list published next is taken from
        // it.
        controller().deviceStore().load();
        controller().setDevices(controller().deviceStore().activeDevices());
    }

    // A scan at the front of the log, published as a handled scan would be.
    void addLogEntry(const std::string& code, double date, AckResult result = AckResult::typed) {
        LogEntry entry;
        entry.id = Uuid::random();
        entry.date = date;
        entry.code = code;
        entry.result = result;
        entry.deviceName = "Ana's iPhone";
        entry.symbology = "ean13";
        // A reference into the live state: the insert below changes the controller's own log,
        // which is then published.
        auto& saved = controller().persisted().log;
        // The log runs newest first.
        saved.insert(saved.begin(), entry);
        controller().publishPersistedState();
    }

    std::filesystem::path folder;
    std::shared_ptr<InMemorySettingsBackingStore> defaults = std::make_shared<InMemorySettingsBackingStore>();
    std::shared_ptr<InMemoryDeviceStorage> storage = std::make_shared<InMemoryDeviceStorage>();
    // Takes the place of `storage` when set before the controller is made.
    std::shared_ptr<DeviceStorage> deviceStorage;
    // Fires timers by its own count and not by clock. A test of a timer that reads the date has to
    // advance both.
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<FakeControllerClock> clock = std::make_shared<FakeControllerClock>();
    // Declared before timeline, hud and sound, which bind to it when they are constructed.
    EventLog events;
    std::shared_ptr<RecordingTimeline> timeline = std::make_shared<RecordingTimeline>(events);
    std::shared_ptr<RecordingHUD> hud = std::make_shared<RecordingHUD>(events);
    std::shared_ptr<RecordingSound> sound = std::make_shared<RecordingSound>(events);
    std::vector<InterfaceAddress> addresses;
    std::shared_ptr<FakeLoginService> loginService = std::make_shared<FakeLoginService>();
    std::shared_ptr<LinkClipboardAccess> linkClipboard;
    std::shared_ptr<DesktopInspecting> desktop = std::make_shared<FakeDesktop>();
    // None: the live executor over the fake poster.
    std::shared_ptr<OutputExecuting> outputExecutor;
    // Empty keeps the port of the default receiver configuration.
    std::optional<std::uint16_t> receiverPort;
    // Taken by the next controller made; none: headless.
    std::unique_ptr<ApprovalPresenting> approvalWindow;
    // With an empty version the server configuration falls back to 1.0.0.
    std::string appVersion = "2.4.1";
    bool debugLaunch = false;
    bool trusted = true;
    // Last changes to the services before the controller is built.
    std::function<void(ControllerServices&)> customize;

  private:
    static int& counter() {
        static int value = 0;
        return value;
    }
    // The last member, so it would go before the fields its lambdas read even without the explicit
    // reset.
    std::unique_ptr<ReceiverController> controller_;
};

} // namespace vantorel::testing
