#pragma once

#include "app/controller/ControllerServices.h"
#include "app/controller/LiveEnvironment.h"
#include "app/controller/LiveOutputExecutor.h"
#include "app/controller/MenuBarFlash.h"
#include "app/controller/OverviewState.h"
#include "app/controller/PairingLinkClipboard.h"
#include "app/controller/PairingSession.h"
#include "app/controller/ReceiverServing.h"
#include "app/controller/ReceiverStatus.h"
#include "app/controller/RuntimeState.h"
#include "app/controller/SettingsTab.h"
#include "app/controller/SidebarItem.h"
#include "app/controller/TypingAccess.h"
#include "app/controller/WelcomeStep.h"
#include "app/devices/ApprovalCenter.h"
#include "app/devices/DeviceStore.h"
#include "app/devices/UnhandledScans.h"
#include "app/history/CSVLogger.h"
#include "app/history/CSVWriteResult.h"
#include "app/history/DailyTotals.h"
#include "app/history/LogEntry.h"
#include "app/history/PersistedState.h"
#include "app/history/StateStore.h"
#include "app/output/OutputPipeline.h"
#include "app/output/PipelineOutcome.h"
#include "app/runtime/AppSettings.h"
#include "app/runtime/SerialQueue.h"
#include "app/runtime/SettingsStore.h"
#include "app/services/Alerts.h"
#include "app/services/KeepAwake.h"
#include "app/services/LoginItem.h"
#include "app/services/NetworkChangeMonitor.h"
#include "platform/x11/InputSourceInfo.h"
#include "protocol/ledger/ScanLedger.h"
#include "protocol/pairing/StaticIdentity.h"
#include "protocol/pairing/TrustedDevice.h"
#include "protocol/receiver/ReceiverConfiguration.h"
#include "protocol/receiver/ReceiverHandlers.h"
#include "protocol/wire/WireTypes.h"

#include <QObject>

#include <atomic>

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {

// The app's one model: owns every long-lived service and holds what the windows show. GUI
// thread only. Every observable field has a change signal that fires only when a write changes
// the value; other threads reach the controller through onGuiThread().
class ReceiverController final : public QObject {
    Q_OBJECT

  public:
    // Between two prunings of removed phones.
    static constexpr std::chrono::seconds maintenanceInterval{3600};
    static constexpr std::chrono::milliseconds flashDuration{800};
    // Batch scans further apart than this start a new run.
    static constexpr std::chrono::seconds batchRunGap{3};
    static constexpr std::chrono::milliseconds stateSaveDebounce{500};

    explicit ReceiverController(ControllerServices services, QObject* parent = nullptr);
    ~ReceiverController() override;

    // ---- observable fields
    const AppSettings& settings() const { return settings_; }
    // Runs the change step only when the value differs.
    void setSettings(AppSettings settings);
    const std::vector<TrustedDevice>& devices() const { return devices_; }
    void setDevices(std::vector<TrustedDevice> devices);
    // Device id to the phone's host.
    const std::map<std::string, std::string>& connectedHosts() const { return connectedHosts_; }
    void setConnectedHosts(std::map<std::string, std::string> hosts);
    ReceiverStatus receiverStatus() const { return receiverStatus_; }
    void setReceiverStatus(ReceiverStatus status);
    bool localNetworkBlocked() const { return localNetworkBlocked_; }
    void setLocalNetworkBlocked(bool blocked);
    bool accessibilityTrusted() const { return accessibilityTrusted_; }
    void setAccessibilityTrusted(bool trusted);
    // What stands behind the trust answer (X11 or the desktop portal, and its state).
    const TypingAccess& typingAccess() const { return typingAccess_; }
    void setTypingAccess(TypingAccess access);
    // Asks the desktop to let the app type (a portal dialog on Wayland; on X11, checks again).
    void requestAccessibility();
    const x11::InputSourceInfo& inputSource() const { return inputSource_; }
    void setInputSource(x11::InputSourceInfo source);
    const std::vector<LogEntry>& recentLog() const { return recentLog_; }
    void setRecentLog(std::vector<LogEntry> log);
    const DailyTotals& todayTotals() const { return todayTotals_; }
    void setTodayTotals(DailyTotals totals);
    // Compared by identity: a new offer is a change even when it looks the same.
    const std::shared_ptr<PairingSession>& pairing() const { return pairing_; }
    void setPairing(std::shared_ptr<PairingSession> session);
    bool isPairingSheetPresented() const { return isPairingSheetPresented_; }
    void setIsPairingSheetPresented(bool presented);
    SidebarItem sidebarSelection() const { return sidebarSelection_; }
    void setSidebarSelection(SidebarItem item);
    bool showsWelcome() const { return showsWelcome_; }
    void setShowsWelcome(bool shows);
    WelcomeStep welcomeStep() const { return welcomeStep_; }
    void setWelcomeStep(WelcomeStep step);
    CSVWriteResult csvWriteResult() const { return csvWriteResult_; }
    void setCsvWriteResult(CSVWriteResult result);
    std::optional<MenuBarFlash> menuBarFlash() const { return menuBarFlash_; }
    void setMenuBarFlash(std::optional<MenuBarFlash> flash);
    const std::vector<std::string>& networkAddresses() const { return networkAddresses_; }
    void setNetworkAddresses(std::vector<std::string> addresses);
    bool networkHasNoLocalAddress() const { return networkHasNoLocalAddress_; }
    void setNetworkHasNoLocalAddress(bool none);
    LoginItem::State loginItemState() const { return loginItemState_; }
    void setLoginItemState(LoginItem::State state);
    bool hotKeyAvailable() const { return hotKeyAvailable_; }
    void setHotKeyAvailable(bool available);
    const std::optional<std::string>& tryItCode() const { return tryItCode_; }
    void setTryItCode(std::optional<std::string> code);
    SettingsTab settingsTab() const { return settingsTab_; }
    void setSettingsTab(SettingsTab tab);

    // ---- owned services
    const std::string& computerName() const { return computerName_; }
    const std::string& serviceName() const { return serviceName_; }
    const std::string& appVersion() const { return appVersion_; }
    RuntimeState& runtime() { return *runtime_; }
    DeviceStore& deviceStore() { return *deviceStore_; }
    StateStore& stateStore() { return *stateStore_; }
    CSVLogger& csvLogger() { return *csvLogger_; }
    OutputPipeline& pipeline() { return *pipeline_; }
    ApprovalCenter& approvals() { return *approvals_; }
    UnhandledScans& unhandledScans() { return *unhandledScans_; }
    const std::shared_ptr<UnhandledScans>& sharedUnhandledScans() const { return unhandledScans_; }
    PairingLinkClipboard& pairingClipboard() { return pairingClipboard_; }
    KeepAwake& keepAwake() { return *keepAwake_; }
    NetworkChangeMonitor& networkMonitor() { return *networkMonitor_; }
    const SettingsStore& settingsStore() const { return settingsStore_; }
    PersistedState& persisted() { return persisted_; }
    const std::shared_ptr<ReceiverServing>& server() const { return server_; }
    const std::shared_ptr<ScanLedger>& ledger() const { return ledger_; }
    void setLedger(std::shared_ptr<ScanLedger> ledger) { ledger_ = std::move(ledger); }
    void setOpenSettingsAction(std::function<void()> action) { openSettingsAction_ = std::move(action); }
    // Shows the main window (building it when none is open) and brings it to the front.
    void setOpenMainWindowAction(std::function<void()> action) { openMainWindowAction_ = std::move(action); }
    Alerts& alerts() { return *alerts_; }

    // ---- launch and shut-down (GUI thread, once each)
    // Brings the controller to life. Stops after storage preparation when the user chose to quit.
    void launch();
    // Undoes launch when the app quits; copes with a launch that stopped early.
    void terminate();
    // Set by the app before shut-down, so nothing asks the user anything during the quit.
    bool isTerminating() const { return isTerminating_; }
    void setIsTerminating(bool terminating) { isTerminating_ = terminating; }
    // Whether the desktop's tray shows the app now; the close notice says how to get back.
    bool isTrayIconShown() const { return trayIconShown_; }
    void setTrayIconShown(bool shown) { trayIconShown_ = shown; }
    // Identity, devices, ledger, support folder, state file, server. False when quitting.
    bool prepareStorage();
    // The observable device list from the store; then the receiver follows.
    void refreshDevices();

    // ---- view operations
    void showMainWindow(std::optional<SidebarItem> selecting = std::nullopt);
    void presentPairing();
    bool isConnected(const TrustedDevice& device) const;
    void removeDevice(const TrustedDevice& device);
    void setLoginItemEnabled(bool enabled);
    void refreshLoginItemState();

    // ---- outside changes
    // The pause key: flips the stored pause and says so in the heads-up panel.
    void togglePause();
    void applyAccessibilityTrust(bool trusted);
    void handleNetworkPathChange();
    // The main window is closing: the pairing ends, and the first time the user hears that the
    // app keeps running.
    void mainWindowWillClose();
    // The clock and scheduler the controller runs on, for views whose countdowns and short
    // timers must agree with the controller's (a code's expiry).
    const std::shared_ptr<ControllerClock>& clock() const { return services_.clock; }
    const std::shared_ptr<Scheduler>& scheduler() const { return services_.scheduler; }

    // ---- the receiver server
    // The server's settings: the defaults with this computer's names and the user's limits.
    ReceiverConfiguration serverConfiguration() const;
    // Makes the server (not started) over serverHandlers() and keeps it, releasing an earlier one.
    // A ledger that is not yet an AppScanLedger is wrapped in one over unhandledScans(); the
    // server's ledger is kept in ledger().
    void makeServer(asio::any_io_executor executor, StaticIdentity identity,
                    std::shared_ptr<ScanLedger> ledger);
    // Keeps a server made elsewhere (tests script one).
    void setServer(std::shared_ptr<ReceiverServing> server) { server_ = std::move(server); }
    // The callbacks the server asks the app through. They hold the controller weakly and
    // may outlive it.
    ReceiverHandlers serverHandlers();
    // One server event, on the GUI thread, in the order the server raised them.
    void handleEvent(const ReceiverEvent& event);

    // Writes runtime values; phones are told when what they see changed, after the lock.
    void updateRuntime(const std::function<void(RuntimeState::Values&)>& change);

    // ---- a handled scan
    // The log, totals, state file, CSV row and the feedback for one scan that is not retried.
    void record(const PipelineOutcome& outcome, const ScanItem& scan, const TrustedDevice& device);
    // The log entry for a scan's outcome, recorded now. From any thread.
    LogEntry entryFor(const PipelineOutcome& outcome, const ScanItem& scan,
                      const TrustedDevice& device) const;
    // The entry in the journal, synced, with the place of its CSV row, and the row written: what
    // must be on disk before the phone hears the outcome (the journal line rebuilds the row).
    // From any thread; failures are logged and reported to the user.
    void keepDurably(const LogEntry& entry);
    // record() for an entry kept already: the log, totals, state file and the feedback.
    void recordKept(const PipelineOutcome& outcome, const LogEntry& entry);
    // What has the ledger keep the decisions of the scans of log entries that go, durably,
    // before the save without them; none when there is nothing to keep. It runs on the state
    // store's queue, never on the GUI thread: the ledger may sync, or wait for a note's sync on
    // the network thread. Failures are logged and reported.
    std::function<void()> keepingDecisionsOf(std::span<const LogEntry> leaving) const;
    // Tells the user, once a run for each problem, what cannot be written and what to do.
    // From any thread.
    void reportBackgroundFailure(BackgroundFailure problem);
    // The persisted log and today's part of the totals into the observable fields.
    void publishPersistedState();
    // Empties the scan log (today's totals stay) and saves it at once, after the ledger holds
    // the entries' decisions durably; returns without waiting for either. The window sees the
    // log emptied once the save is done.
    void clearLog();
    // Today's totals for the current day; writes nothing to the state file.
    void refreshTodayTotals();
    // Trust, today's totals and the login item's state, read again; a receiver whose local
    // network was blocked starts again.
    void handleAppBecameActive();
    // The computer woke: the day and a showing code's expiry are judged again by the wall clock.
    void handleSystemWake();
    // Prunes phones removed long enough ago, with their delivered marks and ledger decisions.
    void pruneRemovedDevices();
    // The hourly pruning and the day change at local midnight, until destruction.
    void startMaintenance();

    // ---- view queries
    OverviewState overviewState() const;
    // Paired phones now connected, in the device list's order.
    std::vector<TrustedDevice> connectedDevices() const;
    bool hasUndeliveredRemoval() const;
    void markRemovalDelivered(const TrustedDevice& device);
    std::vector<std::string> refreshNetworkAddresses();
    void showSettings(std::optional<SettingsTab> tab = std::nullopt);

    // Whether the receiver server must run: a paired phone, an open pairing offer, or a removal
    // still to tell.
    bool needsReceiver() const;

    // ---- the receiver's lifecycle (GUI thread)
    static constexpr std::chrono::milliseconds stopDelay{2000};
    static constexpr std::chrono::milliseconds retryDelay{5000};
    // Starts the receiver when needed, stops it a moment after it no longer is.
    void ensureReceiver();
    void startReceiver();
    void stopReceiver();
    void receiverFailed();
    // Stops and starts again; `done` runs once the new start finished (or nothing was done).
    void restartReceiver(std::function<void()> done = {});
    bool isStartPending() const { return startPending_; }

    // ---- the pairing offer (GUI thread)
    static constexpr double pairingLifetime = 300;
    // Opens an offer unless one is showing or awaiting approval; `done` runs when it settled.
    void startPairing(std::function<void()> done = {});
    void beginPairing(const std::shared_ptr<PairingSession>& session);
    void regeneratePairing();
    void cancelPairing();
    void markAwaitingApproval();

    // Posts work to the GUI thread, where it runs unless the controller is gone by then. The
    // poster may be kept and called from any thread, also after the controller is gone.
    std::function<void(std::function<void()>)> guiThreadPoster() const;

  signals:
    void settingsChanged();
    void devicesChanged();
    void connectedHostsChanged();
    void receiverStatusChanged();
    void localNetworkBlockedChanged();
    void accessibilityTrustedChanged();
    void typingAccessChanged();
    void inputSourceChanged();
    void recentLogChanged();
    void todayTotalsChanged();
    void pairingChanged();
    void isPairingSheetPresentedChanged();
    void sidebarSelectionChanged();
    void showsWelcomeChanged();
    void welcomeStepChanged();
    void csvWriteResultChanged();
    void menuBarFlashChanged();
    void networkAddressesChanged();
    void networkHasNoLocalAddressChanged();
    void loginItemStateChanged();
    void hotKeyAvailableChanged();
    void tryItCodeChanged();
    void settingsTabChanged();

  private:
    struct BatchRun {
        std::int64_t count = 0;
        ContinuousClock::time_point last;
    };

    template <class T> void assign(T& field, T value, void (ReceiverController::*changed)()) {
        if (field == value) {
            return;
        }
        field = std::move(value);
        emit(this->*changed)();
    }

    void applySettingsChange(const AppSettings& old);
    std::int64_t advanceBatchRun(bool isBatch, bool counted);
    void showOutcomeHUD(const PipelineOutcome& outcome, const LogEntry& entry, std::int64_t batchCount);
    void flashMenuBar(MenuBarFlash flash);
    std::filesystem::path csvFolder() const;
    DailyTotals totalsForToday() const;
    void scheduleMaintenance();
    void scheduleDayChange();
    void whenStartFinished(std::function<void()> then);
    void finishStart(std::uint64_t generation, const ReceiverServing::StartResult& result);
    void refreshPhoneState(const std::function<void(RuntimeState::Values&)>& change);
    void updateKeepAwake();
    void markSeen(const TrustedDevice& device);
    void expirePairing(const std::weak_ptr<PairingSession>& session);
    // Arms the expiry of the session's code for the time left on the wall clock.
    void scheduleExpiry(const std::shared_ptr<PairingSession>& session);

    // Lets other threads post to the controller only while it exists.
    struct Lifetime {
        std::mutex lock;
        ReceiverController* controller = nullptr; // under lock
    };

    // Runs `work` on the GUI thread with the controller, unless it is gone by then.
    static void onController(const std::shared_ptr<Lifetime>& lifetime,
                             std::function<void(ReceiverController&)> work);

    ControllerServices services_;
    std::shared_ptr<Lifetime> lifetime_ = std::make_shared<Lifetime>();

    AppSettings settings_;
    std::vector<TrustedDevice> devices_;
    std::map<std::string, std::string> connectedHosts_;
    ReceiverStatus receiverStatus_ = ReceiverStatus::stopped();
    bool localNetworkBlocked_ = false;
    bool accessibilityTrusted_ = false;
    TypingAccess typingAccess_;
    x11::InputSourceInfo inputSource_{"", "", true};
    std::vector<LogEntry> recentLog_;
    DailyTotals todayTotals_;
    std::shared_ptr<PairingSession> pairing_;
    bool isPairingSheetPresented_ = false;
    SidebarItem sidebarSelection_ = SidebarItem::overview;
    bool showsWelcome_ = false;
    WelcomeStep welcomeStep_ = WelcomeStep::accessibility;
    CSVWriteResult csvWriteResult_ = CSVWriteResult::written;
    std::optional<MenuBarFlash> menuBarFlash_;
    std::vector<std::string> networkAddresses_;
    bool networkHasNoLocalAddress_ = false;
    LoginItem::State loginItemState_ = LoginItem::State::disabled;
    bool hotKeyAvailable_ = true;
    std::optional<std::string> tryItCode_;
    SettingsTab settingsTab_ = SettingsTab::general;

    std::string computerName_;
    std::string serviceName_;
    std::string appVersion_;
    std::unique_ptr<ApprovalCenter> approvals_;
    std::shared_ptr<UnhandledScans> unhandledScans_ = std::make_shared<UnhandledScans>();
    PairingLinkClipboard pairingClipboard_;
    PersistedState persisted_;
    std::unique_ptr<KeepAwake> keepAwake_;
    std::unique_ptr<NetworkChangeMonitor> networkMonitor_;
    SettingsStore settingsStore_;
    std::unique_ptr<DeviceStore> deviceStore_;
    std::unique_ptr<StateStore> stateStore_;
    // After the store: the start's repair, still queued, notes new places of rows in its journal.
    std::unique_ptr<CSVLogger> csvLogger_;
    // Where CSV rows go when the CSV log is on; read off the GUI thread.
    Locked<std::optional<std::filesystem::path>> csvTarget_;
    std::unique_ptr<RuntimeState> runtime_;
    std::unique_ptr<LiveEnvironment> environment_;
    std::unique_ptr<LiveOutputExecutor> executor_;
    std::unique_ptr<OutputPipeline> pipeline_;
    std::shared_ptr<ReceiverServing> server_;
    bool startPending_ = false;
    std::uint64_t startGeneration_ = 0;
    std::vector<std::function<void()>> startWaiters_;
    Scheduler::Task stopTask_;
    Scheduler::Task restartTask_;
    Scheduler::Task expiryTask_;
    Scheduler::Task activeRestartTask_;
    // Scans between the server and the pipeline; the controller waits for them when it goes.
    std::shared_ptr<std::atomic<int>> scansInFlight_ = std::make_shared<std::atomic<int>>(0);
    // Pipeline runs block, so they wait here rather than on the network threads.
    std::unique_ptr<SerialQueue> scanQueue_;
    std::shared_ptr<ScanLedger> ledger_;
    std::optional<BatchRun> batchRun_;
    // Clear Logs whose save is not done yet: until then the window keeps the log it showed.
    int unsavedClears_ = 0;
    Scheduler::Task flashTask_;
    Scheduler::Task maintenanceTask_;
    Scheduler::Task dayChangeTask_;
    std::function<void()> openSettingsAction_;
    std::function<void()> openMainWindowAction_;
    std::unique_ptr<Alerts> alerts_;
    // Told once a run each.
    std::set<BackgroundFailure> reportedProblems_;
    // The last scan's log entry could not be journaled. From the scan queue.
    std::atomic<bool> journalFailing_ = false;
    bool isTerminating_ = false;
    bool trayIconShown_ = true;
    bool launched_ = false;
    bool receiverReady_ = false;
};

} // namespace vantorel
