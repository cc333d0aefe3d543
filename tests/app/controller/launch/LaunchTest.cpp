/*
 * Runs the whole controller from launch to shut-down against recording fakes and checks what it
 * does and in which order. The fakes write short names into one shared event log, so a single
 * comparison covers steps that span several services, and they keep the controller's callbacks so
 * that a test can play the outside world. The fixture puts the fakes in place when the controller
 * is made, so stored phones, settings and optional services must be set up before controller() is
 * first called. Queued work runs in settle, while timed work needs the scheduler to be advanced.
 */
#include "../controller/ControllerFixture.h"

#include "app/output/PipelineOutcome.h"
#include "app/runtime/InMemorySettingsBackingStore.h"
#include "protocol/pairing/InMemorySecretStore.h"
#include "support/FileSizeLimit.h"

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;

// Stands in for the desktop session. Tests change its public fields to set what the controller
// will read next, and call the kept handlers to report a change. Setting a handler for trust or
// for hot key availability writes no event, so those calls are absent from the expected orders.
class RecordingSession final : public SessionServices {
  public:
    explicit RecordingSession(EventLog& events) : events_(events) {}

    void startFrontmostTracker() override { events_.push_back("frontmost start"); }
    void stopFrontmostTracker() override { events_.push_back("frontmost stop"); }
    void startKeyLayoutObserving(std::function<void()> onChange) override {
        layoutChanged = std::move(onChange);
        events_.push_back("layout observe");
    }
    void stopKeyLayoutObserving() override { events_.push_back("layout stop"); }
    x11::InputSourceInfo currentInputSource() const override { return source; }
    void setTrustChangeHandler(std::function<void(bool)> onChange) override {
        trustChanged = std::move(onChange);
    }
    bool readTrust() override {
        events_.push_back("trust read");
        // Remembers the answer that was given out, so a later recheck compares with what the
        // controller last heard.
        lastTrust = trusted;
        return trusted;
    }
    // As the trust monitor does: only a changed answer reaches the handler.
    void recheckTrust() override {
        events_.push_back("trust recheck");
        if (trusted != lastTrust) {
            // After a launch with trust, setting trusted to false makes the first recheck call the
            // handler with false; a second recheck finds both values equal and stays silent. The
            // handler must have been set by then, as calling an empty function throws.
            lastTrust = trusted;
            trustChanged(trusted);
        }
    }
    void startTrustPolling() override { events_.push_back("trust polling"); }
    void stopTrustPolling() override { events_.push_back("trust polling stop"); }
    void requestTrust() override { events_.push_back("trust request"); }
    TypingAccess typingAccess() const override { return access; }
    bool registerHotKey(std::function<void()> action) override {
        // The action is kept even when the key is reported as taken, so a test can still press it.
        hotKey = std::move(action);
        events_.push_back("hot key register");
        return hotKeyFree;
    }
    void setHotKeyAvailabilityHandler(std::function<void(bool)> onChange) override {
        hotKeyAvailability = std::move(onChange);
    }
    void unregisterHotKey() override { events_.push_back("hot key unregister"); }
    void setActivationPolicy(bool regular) override {
        events_.push_back(regular ? "policy regular" : "policy accessory");
    }
    bool isAppActive() const override { return active; }
    // The callback is dropped here, so tests call handleAppBecameActive on the controller
    // themselves.
    void observeAppBecameActive(std::function<void()>) override { events_.push_back("app observers"); }
    void removeAppObservers() override { events_.push_back("app observers removed"); }

    bool trusted = true;
    // The X11 route by default, where the trust answer says it all.
    TypingAccess access;
    bool lastTrust = false;
    bool hotKeyFree = true;
    bool active = false;
    x11::InputSourceInfo source{"us", "English (US)", true};
    std::function<void()> layoutChanged;
    std::function<void(bool)> trustChanged;
    std::function<void()> hotKey;
    std::function<void(bool)> hotKeyAvailability;

  private:
    EventLog& events_;
};

// Keeps the wake handler so that a test can end a sleep by calling it.
class RecordingWake final : public WakeObserving {
  public:
    explicit RecordingWake(EventLog& events) : events_(events) {}
    void observeWake(std::function<void()> handler) override {
        wake = std::move(handler);
        events_.push_back("wake observer");
    }
    void removeWakeObserver() override { events_.push_back("wake observer removed"); }
    std::function<void()> wake;

  private:
    EventLog& events_;
};

// Records when watching starts and ends; setting the handler writes no event.
class RecordingNetworkMonitor final : public NetworkChangeMonitor {
  public:
    explicit RecordingNetworkMonitor(EventLog& events) : events_(events) {}
    void setUpdateHandler(std::function<void()> handler) override { update = std::move(handler); }
    void start() override { events_.push_back("network start"); }
    void cancel() override { events_.push_back("network cancel"); }
    std::function<void()> update;

  private:
    EventLog& events_;
};

// A server that is listening as soon as it is asked to. It counts broadcasts and keeps removed
// keys, and it applies configuration changes to a configuration of its own, where tests can read
// the result.
class RecordingServer final : public ReceiverServing {
  public:
    explicit RecordingServer(EventLog& events) : events_(events) {}
    void start(std::function<void(StartResult)> done) override {
        events_.push_back("server start");
        // Set before the callback, so that a controller asking isRunning from inside it gets the
        // right answer. The callback runs within start, which means that a launch needs no extra
        // step to reach the listening state.
        running = true;
        done(StartResult{50'000, {}, 0});
    }
    void stop() override {
        events_.push_back("server stop");
        running = false;
    }
    bool isRunning() const override { return running; }
    PairingOffer makePairingPayload(std::vector<std::string>, double) override { return {}; }
    void cancelPairing() override {}
    void broadcastState() override { ++broadcasts; }
    void updateConfiguration(const std::function<void(ReceiverConfiguration&)>& change) override {
        // Runs the change on the fake's own configuration and not on the one passed to makeServer,
        // so a test should look at fields that the change writes.
        change(configuration);
        ++configurationUpdates;
    }
    void removeDevice(std::span<const std::uint8_t> key) override {
        // Copies the key bytes, since a span does not own them and they may be gone after the
        // call.
        removed.emplace_back(key.begin(), key.end());
    }

    bool running = false;
    int broadcasts = 0;
    int configurationUpdates = 0;
    ReceiverConfiguration configuration{"Workbench", "Vantorel-0000", "2.4.1"};
    std::vector<Bytes> removed;

  private:
    EventLog& events_;
};

// Logs just the restore, the one clipboard call whose place in the shut-down order is checked.
class RecordingPasteboard final : public PasteboardWriting {
  public:
    explicit RecordingPasteboard(EventLog& events) : events_(events) {}
    void write(const std::string&) override {}
    void scheduleRestore() override {}
    void restore() override { events_.push_back("clipboard restore"); }

  private:
    EventLog& events_;
};

// Hands out the same token each time and logs the end alone, so beginning an activity leaves no
// trace in the event log.
class RecordingActivities final : public ActivityProviding {
  public:
    explicit RecordingActivities(EventLog& events) : events_(events) {}
    Token beginActivity(std::uint64_t, const std::string&) override { return 1; }
    void endActivity(Token) override { events_.push_back("keep-awake end"); }

  private:
    EventLog& events_;
};

// Answers every alert with one fixed button and remembers what it was asked.
class ScriptedAlerts final : public AlertPresenter {
  public:
    std::size_t present(const Alert& alert) override {
        shown.push_back(alert.message.toStdString());
        // Answers are taken from the front, one for each alert. Once they run out the answer is 0,
        // the first button, so {1} gives 1 to the first alert and 0 to those after it.
        return answers.empty() ? 0 : [this] {
            std::size_t next = answers.front();
            answers.erase(answers.begin());
            return next;
        }();
    }
    void notify(const Alert& alert, std::optional<NoticeAction>) override {
        // Notices are kept apart from alerts that wait for an answer, so a test can tell whether
        // the user was interrupted or merely told.
        notified.push_back(alert.message.toStdString());
    }
    std::vector<std::size_t> answers;
    std::vector<std::string> shown;
    std::vector<std::string> notified;
};

class LaunchTest : public ControllerFixture {
  protected:
    // Installs the hook that swaps in the fakes. The hook reads the members when it runs and not
    // here, so a test can still replace one of them, such as wake, before the controller is made.
    LaunchTest() {
        customize = [this](ControllerServices& services) {
            services.supportDirectory = support;
            services.identityStore = secrets;
            services.session = session;
            services.wake = wake;
            // Owned by the controller's services, unlike the shared fakes, so each new controller
            // gets its own.
            services.networkMonitor = std::make_unique<RecordingNetworkMonitor>(events);
            services.alerts = alerts;
            services.pasteboard = std::make_shared<RecordingPasteboard>(events);
            services.activities = std::make_shared<RecordingActivities>(events);
            services.terminateApp = [this] { events.push_back("terminate app"); };
            // Keeps the server and the ledger it was given, so tests can reach both. The identity,
            // the configuration and the handlers are ignored. After a relaunch these members refer
            // to the newest server.
            services.makeServer = [this](StaticIdentity, ReceiverConfiguration, std::shared_ptr<ScanLedger> ledger,
                                         ReceiverHandlers) {
                events.push_back("server made");
                serverLedger = std::move(ledger);
                server = std::make_shared<RecordingServer>(events);
                return server;
            };
            services.interfaceAddresses = [this] {
                events.push_back("addresses");
                return addresses;
            };
        };
    }

    // Makes several passes because a queued call may queue another one. It does not move the
    // scheduler, so timed tasks stay where they are until a test advances it.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    // Must come before launch, which reads the stored phones. Calling makeDevice with the same
    // arguments elsewhere gives the matching phone again.
    void pairOnePhone() { storage->save({makeDevice("Scanner", 7)}); }

    // Nothing creates this folder beforehand, so finding it later shows that launch made it.
    std::filesystem::path support = folder / "Application Support" / "dev.uzuvazi.vidurido.mac";
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>(events);
    // None unless a test sets one.
    std::shared_ptr<RecordingWake> wake;
    std::shared_ptr<ScriptedAlerts> alerts = std::make_shared<ScriptedAlerts>();
    std::shared_ptr<RecordingServer> server;
    std::shared_ptr<ScanLedger> serverLedger;
};

TEST_F(LaunchTest, LaunchRunsItsStepsInOrder) {
    pairOnePhone();
    controller().launch();
    const EventLog expected{"server made",    "frontmost start",  "layout observe", "trust read",
                            "trust polling",  "hot key register", "network start",  "addresses",
                            "policy regular", "app observers",    "server start"};
    // Comparing the whole log also fails on an extra step or a repeated one, not just on a wrong
    // order.
    EXPECT_EQ(events, expected);
    EXPECT_EQ(controller().inputSource().id, "us");
    EXPECT_TRUE(controller().hotKeyAvailable());
    EXPECT_TRUE(std::filesystem::is_directory(support));
    ASSERT_EQ(controller().devices().size(), 1u);

    // The first maintenance comes an hour later, not at launch.
    events.clear();
    // One second short of the hour.
    scheduler->advance(3599s);
    EXPECT_TRUE(events.empty());
}

TEST_F(LaunchTest, ShutDownRunsItsStepsInOrder) {
    pairOnePhone();
    controller().launch();
    // A connected phone with keep-awake on holds an activity that shut-down must end.
    controller().setConnectedHosts({{makeDevice("Scanner", 7).id(), "10.0.0.8"}});
    AppSettings settings = controller().settings();
    settings.keepAwakeWhileConnected = true;
    // The activity needs both the connected phone and this setting; without either, the order
    // below would have no keep-awake end.
    controller().setSettings(settings);
    // Drops the launch events, so that the expected list holds the shut-down alone.
    events.clear();

    controller().setIsTerminating(true);
    controller().terminate();
    // The server goes first, so no scan comes in while the clipboard, the hot key and the rest are
    // being put away. There is no wake entry because this test sets no wake observer.
    const EventLog expected{"server stop",    "clipboard restore",  "hot key unregister",
                            "keep-awake end", "trust polling stop", "layout stop",
                            "frontmost stop", "network cancel",     "app observers removed"};
    EXPECT_EQ(events, expected);
}

TEST_F(LaunchTest, ShutDownAfterAnEarlyEndTouchesNothingThatNeverStarted) {
    // Makes the next read of the secret store fail with the status of a locked keychain, which
    // stops launch at its identity step.
    secrets->interceptNext(InMemorySecretStore::Operation::copyData,
                           [] { return std::optional<std::int32_t>(-25308); });
    alerts->answers = {1}; // Quit Vantorel
    controller().launch();
    controller().terminate();
    // As the first entry, it shows that no service had been started when the user chose to quit.
    EXPECT_EQ(events.front(), "terminate app");
    EXPECT_EQ(std::count(events.begin(), events.end(), "server stop"), 0);
}

TEST_F(LaunchTest, QuitAtTheIdentityAlertReadsNothingFurther) {
    pairOnePhone();
    secrets->interceptNext(InMemorySecretStore::Operation::copyData,
                           [] { return std::optional<std::int32_t>(-25308); });
    alerts->answers = {1};
    controller().launch();

    EXPECT_EQ(alerts->shown, std::vector<std::string>{"Vantorel can't read its keyring item"});
    EXPECT_EQ(events, EventLog{"terminate app"});
    EXPECT_FALSE(server);
    // A phone is stored, so an empty list means that launch stopped before it loaded the devices.
    EXPECT_TRUE(controller().devices().empty());
    EXPECT_FALSE(std::filesystem::exists(support)) << "no folder is made after a quit";
}

TEST_F(LaunchTest, TryAgainAtTheIdentityAlertGoesOn) {
    // Just one read is intercepted, so the second try gets through. That is why a single alert is
    // expected below.
    secrets->interceptNext(InMemorySecretStore::Operation::copyData,
                           [] { return std::optional<std::int32_t>(-25308); });
    alerts->answers = {0}; // Try Again
    controller().launch();
    EXPECT_EQ(alerts->shown.size(), 1u);
    EXPECT_TRUE(server);
    EXPECT_EQ(std::count(events.begin(), events.end(), "terminate app"), 0);
}

TEST_F(LaunchTest, AScanRecordedJustBeforeQuittingIsInTheStateFile) {
    pairOnePhone();
    controller().launch();
    ScanItem scan;
    scan.id = Uuid::random();
    scan.code = "4006381333931";
    scan.symbology = "ean13";
    scan.quantity = 1;
    PipelineOutcome outcome;
    outcome.decision.result = AckResult::typed;
    controller().record(outcome, scan, makeDevice("Scanner", 7));

    // The debounced save has not run (its timeline never moves here); quitting writes it.
    controller().terminate();
    std::ifstream file(support / "state.json");
    ASSERT_TRUE(file) << "state.json written at quit";
    std::stringstream content;
    content << file.rdbuf();
    // Searching the text for the code is enough here and does not tie the test to the layout of
    // the file.
    EXPECT_NE(content.str().find("4006381333931"), std::string::npos);
}

// A log that cannot be written used to be said only in the system log; the user is told,
// once for each cause however many scans follow.
TEST_F(LaunchTest, WhatCannotBeWrittenIsToldOnceForEachCause) {
    pairOnePhone();
    AppSettings stored;
    // The path will name an ordinary file, so the CSV log cannot make a folder there. It is stored
    // before controller() is first called, so that launch picks it up.
    stored.csvFolderPath = (folder / "not a folder").string();
    storeSettings(stored);
    std::ofstream(folder / "not a folder") << "a file where the CSV folder should be";
    controller().launch();
    // The scan log's folder goes too: its journal cannot be written.
    std::filesystem::remove_all(support);
    std::ofstream(support) << "a file where the support folder should be";
    ScanItem scan;
    scan.code = "4006381333931";
    scan.symbology = "ean13";
    scan.quantity = 1;
    PipelineOutcome outcome;
    outcome.decision.result = AckResult::typed;
    // Three scans fail in both logs, which makes six failures and should still give two notices.
    for (int i = 0; i < 3; ++i) {
        // A new id each time makes these three separate scans, as the count of three log entries
        // below expects.
        scan.id = Uuid::random();
        controller().record(outcome, scan, makeDevice("Scanner", 7));
        settle();
    }
    std::vector<std::string> notified = alerts->notified;
    // Sorted because the test does not depend on which of the two logs reports first.
    std::sort(notified.begin(), notified.end());
    EXPECT_EQ(notified, (std::vector<std::string>{"Vantorel can't save its scan log",
                                                  "Vantorel can't write the CSV log"}));
    EXPECT_TRUE(alerts->shown.empty()) << "no window took the keyboard from the app scans go to";
    EXPECT_EQ(controller().recentLog().size(), 3u) << "the scans are still shown";
    std::filesystem::remove(support);
}

// A full disk fails the scan log's journal and the ledger's record alike: one alert tells both,
// not two, the second opening over the first.
TEST_F(LaunchTest, AFullDataFolderIsToldInOneAlert) {
    pairOnePhone();
    controller().launch();
    settle();
    ASSERT_TRUE(serverLedger);
    ScanItem scan;
    scan.id = Uuid::random();
    scan.code = "4006381333931";
    scan.symbology = "ean13";
    scan.quantity = 1;
    PipelineOutcome outcome;
    outcome.decision.result = AckResult::typed;
    {
        const testing::FileSizeLimit full(1);
        // The ledger passes its failure on to the caller by throwing, whereas the controller's
        // record call below handles its own and goes on.
        EXPECT_THROW(serverLedger->record("a phone", scan.id, ScanDecision{AckResult::typed}), std::exception);
        controller().record(outcome, scan, makeDevice("Scanner", 7));
        settle();
    }
    // Checked after the block, when the limiting object has been destroyed. A second entry would
    // mean that the ledger and the scan log had each raised their own notice.
    EXPECT_EQ(alerts->notified, std::vector<std::string>{"Vantorel can't save its scan log"});
}

// Settings in memory that could not be read at start, or cannot be saved.
class TroubledSettings final : public SettingsBackingStore {
  public:
    // Reads and writes go through to an ordinary in-memory store, so the controller works as
    // usual. Just the result of commit and the unreadable-file report are scripted.
    std::optional<SettingsValue> object(const std::string& key) const override { return kept.object(key); }
    std::optional<std::string> string(const std::string& key) const override { return kept.string(key); }
    std::optional<SettingsBytes> data(const std::string& key) const override { return kept.data(key); }
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const override {
        return kept.stringArray(key);
    }
    void set(std::optional<SettingsValue> value, const std::string& key) override { kept.set(value, key); }
    // A false result leaves the values in memory as they are, so later reads still see the change
    // that was not saved.
    bool commit() override { return saves; }
    std::optional<UnreadableSettings> unreadable() const override { return unreadableFile; }

    InMemorySettingsBackingStore kept;
    bool saves = true;
    std::optional<UnreadableSettings> unreadableFile;
};

// Settings that could not be read are the defaults now: the user hears where the old ones are;
// settings that cannot be saved are told once, however many changes follow.
TEST_F(LaunchTest, SettingsThatCouldNotBeReadOrCannotBeSavedAreTold) {
    // One launch for each combination of a working or failing save and a readable or unreadable
    // file, with the alerts and the notices expected from it.
    struct Case {
        const char* name;
        bool saves;
        std::optional<UnreadableSettings> unreadable;
        std::vector<std::string> shown;
        std::vector<std::string> notified;
    };
    const UnreadableSettings movedAside{"/home/ana/.config/settings.json", "cut short",
                                        "/home/ana/.config/settings.json.corrupt-1772702813"};
    const std::vector<Case> cases{
        {"read and saved", true, std::nullopt, {}, {}},
        {"moved aside", true, movedAside, {"Your settings were reset"}, {}},
        // Left in place, it is never saved over; the launch's alert said so already.
        {"left in place",
         false,
         UnreadableSettings{movedAside.file, "cut short", std::nullopt},
         {"Vantorel is using the default settings"},
         {}},
        {"not saved", false, std::nullopt, {}, {"Vantorel can't save its settings"}},
    };
    // Kept from before the loop, so each pass wraps the fixture's own hook and not the wrapper
    // left by the pass before.
    const auto launchServices = customize;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old controller goes before the lists are cleared, so anything it reports on its way
        // out is not counted for the next case.
        destroyController();
        alerts->shown.clear();
        alerts->notified.clear();
        auto settings = std::make_shared<TroubledSettings>();
        settings->saves = c.saves;
        settings->unreadableFile = c.unreadable;
        customize = [launchServices, settings](ControllerServices& services) {
            launchServices(services);
            services.defaults = settings;
        };
        controller().launch();
        // Each value differs from the one before, so both rounds are real changes that have to be
        // saved. With saving broken that makes two failures, of which one is told.
        for (const bool paused : {true, false}) {
            AppSettings changed = controller().settings();
            changed.paused = paused;
            controller().setSettings(changed);
            settle();
        }
        EXPECT_EQ(alerts->shown, c.shown);
        EXPECT_EQ(alerts->notified, c.notified);
    }
}

TEST_F(LaunchTest, TheWelcomeFlowShowsByCompletionAndTrust) {
    // The welcome shows unless it was completed and trust is given; the step it opens on follows
    // from trust alone. Completed without trust therefore shows it again, on the accessibility
    // step.
    struct Case {
        bool completed;
        bool trusted;
        bool shows;
        WelcomeStep step;
    };
    for (const Case c : {Case{false, false, true, WelcomeStep::accessibility},
                         Case{false, true, true, WelcomeStep::localNetwork},
                         Case{true, false, true, WelcomeStep::accessibility},
                         Case{true, true, false, WelcomeStep::localNetwork}}) {
        SCOPED_TRACE(::testing::Message() << "completed " << c.completed << ", trusted " << c.trusted);
        // Each case needs a launch of its own, since the stored settings and the trust answer are
        // read when the app starts.
        destroyController();
        AppSettings settings;
        settings.welcomeCompleted = c.completed;
        storeSettings(settings);
        session->trusted = c.trusted;
        controller().launch();
        EXPECT_EQ(controller().showsWelcome(), c.shows);
        EXPECT_EQ(controller().welcomeStep(), c.step);
    }
}

TEST_F(LaunchTest, ATakenHotKeyLeavesItUnavailableAndLaunchGoesOn) {
    session->hotKeyFree = false;
    controller().launch();
    EXPECT_FALSE(controller().hotKeyAvailable());
    // The observers come after the hot key in the launch order, so this entry shows that launch
    // got past the failure.
    EXPECT_NE(std::find(events.begin(), events.end(), "app observers"), events.end());
}

TEST_F(LaunchTest, TheHotKeyFollowsItsGrabsAfterKeyboardMappingChanges) {
    session->hotKeyFree = false;
    controller().launch();
    ASSERT_FALSE(controller().hotKeyAvailable());
    // Starts from false and flips each time, so every step has to change the controller's value.
    for (const bool available : {true, false, true}) {
        session->hotKeyAvailability(available);
        settle();
        EXPECT_EQ(controller().hotKeyAvailable(), available);
    }
}

TEST_F(LaunchTest, BecomingActiveReadsTrustAgainAndRestartsAReceiverWhoseNetworkWasBlocked) {
    pairOnePhone();
    controller().launch();
    settle();
    ASSERT_TRUE(controller().accessibilityTrusted());
    ASSERT_EQ(controller().receiverStatus(), ReceiverStatus::listening(50'000));

    // Trust went away while the app was in the background; the receiver is left alone.
    session->trusted = false;
    events.clear();
    // The fake session drops the activation callback, so the test calls what it would have called.
    controller().handleAppBecameActive();
    // Runs the tasks that are due now. A restart of the receiver would show in the events below,
    // and none is wanted here.
    scheduler->advance(0ms);
    settle();
    EXPECT_FALSE(controller().accessibilityTrusted());
    EXPECT_EQ(controller().overviewState(), OverviewState::accessibilityNeeded);
    EXPECT_EQ(events, EventLog{"trust recheck"});

    // Advertising was refused: the next activation starts the receiver again.
    session->trusted = true;
    // The first field marks the failure as a refusal, which is what sets localNetworkBlocked and
    // makes the next activation restart the receiver.
    controller().handleEvent(ReceiverEvent::AdvertisingFailed{true, "Access denied"});
    ASSERT_TRUE(controller().localNetworkBlocked());
    events.clear();
    controller().handleAppBecameActive();
    settle();
    EXPECT_EQ(events, EventLog{"trust recheck"}) << "the restart is a task of its own";
    scheduler->advance(0ms);
    settle();
    // Stop comes before start, so the old server is closed before it listens again.
    EXPECT_EQ(events, (EventLog{"trust recheck", "server stop", "server start"}));
    EXPECT_TRUE(controller().accessibilityTrusted());
    EXPECT_FALSE(controller().localNetworkBlocked());
    EXPECT_EQ(controller().receiverStatus(), ReceiverStatus::listening(50'000));
}

TEST_F(LaunchTest, AWakeFromSleepIsObservedFromLaunchToShutDown) {
    // Set before the first controller() call, because the services take their copy of the pointer
    // when the controller is made.
    wake = std::make_shared<RecordingWake>(events);
    clock->wall = 1'773'529'170.0; // 23:59:30 local
    controller().launch();
    ASSERT_NE(std::find(events.begin(), events.end(), "wake observer"), events.end());
    ASSERT_EQ(controller().todayTotals().day, "2026-03-14");

    // Asleep over midnight: the scheduler's clock stood still.
    clock->advance(8h);
    // Eight hours on it is 07:59:30 the next day, but just the wall clock has moved. No scheduled
    // task has run, so the new day has to come from the wake handler.
    wake->wake();
    settle();
    EXPECT_EQ(controller().todayTotals().day, "2026-03-15");

    events.clear();
    controller().terminate();
    EXPECT_EQ(events.back(), "wake observer removed");
}

// ---- changes from outside

TEST_F(LaunchTest, ThePauseKeyTogglesTheStoredPauseAndSaysSo) {
    controller().launch();
    // Calls the action that launch registered, as a key press would.
    session->hotKey();
    settle();
    EXPECT_TRUE(controller().settings().paused);
    // A new store reads the same backing values, which shows that the change was saved and not
    // just held in memory.
    EXPECT_TRUE(SettingsStore(defaults).load().paused) << "saved";
    session->hotKey();
    settle();
    EXPECT_FALSE(controller().settings().paused);
    EXPECT_FALSE(SettingsStore(defaults).load().paused);
    // One message for each press, the first for the pause and the second for the resume.
    ASSERT_EQ(hud->shown.size(), 2u);
    EXPECT_EQ(hud->shown[0].message, "Vantorel paused — press Ctrl+Alt+Super+P to resume");
    EXPECT_EQ(hud->shown[0].symbol, "pause.circle.fill");
    EXPECT_EQ(hud->shown[1].message, "Vantorel resumed");
    EXPECT_EQ(hud->shown[1].duration, 1200ms);
    EXPECT_TRUE(sound->played.empty());
}

TEST_F(LaunchTest, ASettingsChangeReachesOnlyWhatItConcerns) {
    pairOnePhone();
    controller().launch();
    ASSERT_TRUE(server);

    AppSettings settings = controller().settings();
    settings.soundStyle = SoundStyle::off;
    controller().setSettings(settings);
    EXPECT_EQ(SettingsStore(defaults).load().soundStyle, SoundStyle::off);
    // Phones do not see the sound style and the server does not use it, so neither count may move.
    EXPECT_EQ(server->broadcasts, 0);
    EXPECT_EQ(server->configurationUpdates, 0);

    settings.maxCodeLength = 64;
    controller().setSettings(settings);
    EXPECT_EQ(server->configuration.maxCodeLength, 64);
    // The scan rate setting becomes the server's refill rate, converted to a double.
    EXPECT_EQ(server->configuration.rateRefillPerSecond, static_cast<double>(settings.maxScansPerSecond));
    EXPECT_EQ(server->configuration.rateBurst, 20);

    settings.paused = true;
    controller().setSettings(settings);
    // This is the total since launch, so it also shows that the longer code limit was not
    // broadcast.
    EXPECT_EQ(server->broadcasts, 1) << "phones hear of the pause";

    events.clear();
    settings.showDockIcon = false;
    controller().setSettings(settings);
    // Hiding the dock icon switches the activation policy and restarts nothing else.
    EXPECT_EQ(events, EventLog{"policy accessory"});
}

TEST_F(LaunchTest, TrustArrivingOnTheWelcomeAccessibilityStepMovesItOn) {
    session->trusted = false;
    controller().launch();
    ASSERT_EQ(controller().welcomeStep(), WelcomeStep::accessibility);
    // The session's own trusted field is still false; the controller goes by the value the handler
    // is given.
    session->trustChanged(true);
    settle();
    EXPECT_TRUE(controller().accessibilityTrusted());
    EXPECT_EQ(controller().welcomeStep(), WelcomeStep::localNetwork);

    controller().setWelcomeStep(WelcomeStep::tryIt);
    // Trust is lost and regained, which would move the welcome on if it were still at the
    // accessibility step.
    session->trustChanged(false);
    session->trustChanged(true);
    settle();
    EXPECT_EQ(controller().welcomeStep(), WelcomeStep::tryIt) << "a later step stays";
}

// On Wayland the desktop grants typing: a grant it is restoring at start does not bring the
// welcome back, its refusal is kept for the windows to show, and asking again goes to the
// desktop.
TEST_F(LaunchTest, OnWaylandTheDesktopsAnswerIsShownAndAskedForAgain) {
    AppSettings settings;
    settings.welcomeCompleted = true;
    storeSettings(settings);
    session->trusted = false;
    // The portal route with an answer still pending. Trust is false as well, so the route and
    // state are what keep the completed welcome from coming back.
    session->access = {TypingAccess::Route::portal, TypingAccess::State::asking, true};
    controller().launch();
    EXPECT_FALSE(controller().showsWelcome()) << "the grant of the last run is on its way";
    EXPECT_EQ(controller().typingAccess(), session->access);

    session->access.state = TypingAccess::State::refused;
    // Trust was false already, yet the call matters: it is what makes the controller fetch the
    // changed typing access.
    session->trustChanged(false);
    settle();
    EXPECT_EQ(controller().typingAccess().state, TypingAccess::State::refused);
    EXPECT_EQ(controller().overviewState(), OverviewState::accessibilityNeeded);

    events.clear();
    session->access.state = TypingAccess::State::asking;
    controller().requestAccessibility();
    EXPECT_EQ(events, (EventLog{"trust request", "trust read"}));
    // No settle is needed, since the controller reads the new state within the request itself.
    EXPECT_EQ(controller().typingAccess().state, TypingAccess::State::asking);
    session->access.state = TypingAccess::State::granted;
    session->trusted = true;
    session->trustChanged(true);
    settle();
    EXPECT_TRUE(controller().accessibilityTrusted());
    EXPECT_EQ(controller().typingAccess().state, TypingAccess::State::granted);

    // On X11 the trust answer alone decides what the windows say.
    destroyController();
    session->access = {};
    session->trusted = false;
    controller().launch();
    // The stored settings still say that the welcome was completed and trust is missing as before;
    // without a pending portal grant, that brings the welcome back.
    EXPECT_TRUE(controller().showsWelcome());
    EXPECT_EQ(controller().typingAccess(),
              (TypingAccess{TypingAccess::Route::x11, TypingAccess::State::unavailable}));
}

TEST_F(LaunchTest, AnInputSourceChangeIsCopiedOnTheGuiThread) {
    controller().launch();
    session->source = {"de", "German", true};
    // The handler carries no value, so the new source has to be in place before the call for the
    // controller to read it.
    session->layoutChanged();
    settle();
    EXPECT_EQ(controller().inputSource().id, "de");
}

TEST_F(LaunchTest, TheCloseNoticeShowsOnceAndItsQuitEndsTheApp) {
    controller().launch();
    events.clear();
    alerts->answers = {1}; // Quit Vantorel
    controller().mainWindowWillClose();
    settle();
    EXPECT_EQ(alerts->shown, std::vector<std::string>{"Vantorel keeps running in the system tray"});
    EXPECT_EQ(events, EventLog{"terminate app"});
    // The flag is saved although the user chose to quit, so the next run does not show the notice
    // again.
    EXPECT_TRUE(SettingsStore(defaults).load().closeNoticeShown);

    // The script has no answers left, so it is the count below that would reveal a second alert.
    controller().mainWindowWillClose();
    settle();
    EXPECT_EQ(alerts->shown.size(), 1u) << "only once";
}

TEST_F(LaunchTest, ClosingTheWindowWhileQuittingShowsNothing) {
    controller().launch();
    controller().setIsTerminating(true);
    controller().mainWindowWillClose();
    settle();
    EXPECT_TRUE(alerts->shown.empty());
    // The flag stays unset, so the notice is still there for the first ordinary close in a later
    // run.
    EXPECT_FALSE(controller().settings().closeNoticeShown);
}

TEST_F(LaunchTest, PairingDuringTheWelcomeMovesTheWelcomeInsteadOfShowingTheSheet) {
    int opened = 0;
    // Counts how often the controller asks for its main window, which has to open for the pairing
    // step to be seen.
    controller().setOpenMainWindowAction([&] { ++opened; });
    session->trusted = false;
    controller().launch();
    ASSERT_TRUE(controller().showsWelcome());
    // The welcome has a pairing step of its own, so a sheet as well would offer the same thing
    // twice.
    controller().presentPairing();
    EXPECT_EQ(controller().welcomeStep(), WelcomeStep::pair);
    EXPECT_FALSE(controller().isPairingSheetPresented());
    EXPECT_EQ(opened, 1);

    // With the welcome closed, the same call opens the sheet and selects the devices page.
    controller().setShowsWelcome(false);
    controller().presentPairing();
    EXPECT_TRUE(controller().isPairingSheetPresented());
    EXPECT_EQ(controller().sidebarSelection(), SidebarItem::devices);
}

TEST_F(LaunchTest, RemovingAPhoneTellsTheServerAndHidesIt) {
    pairOnePhone();
    controller().launch();
    settle();
    // A copy, because removing the phone empties the list and a reference into it would no longer
    // be valid when the key is compared below.
    const TrustedDevice phone = controller().devices().at(0);
    controller().removeDevice(phone);
    settle();
    EXPECT_TRUE(controller().devices().empty());
    ASSERT_EQ(server->removed.size(), 1u);
    // The server identifies the phone by its public key, so this must match the key of the device
    // that was removed.
    EXPECT_EQ(server->removed[0], phone.publicKey);
}

} // namespace
} // namespace vantorel::testing
