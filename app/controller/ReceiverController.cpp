#include "app/controller/ReceiverController.h"

#include "app/controller/ServerCalls.h"
#include "app/devices/AppScanLedger.h"
#include "app/output/HUDContent.h"
#include "app/runtime/ErrorCode.h"
#include "app/services/LocalAddresses.h"
#include "app/services/ScanSound.h"
#include "core/base/Log.h"
#include "core/base/Uuid.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace vantorel {
namespace {

constexpr const char* thisAppName = "Vantorel";

const Logger& persistenceLog() {
    static const Logger logger("dev.uzuvazi.vidurido.mac", "persistence");
    return logger;
}

bool isAccepted(AckResult result) {
    return result == AckResult::typed || result == AckResult::duplicate;
}

// Without a window system nobody can answer: every alert takes its safe way out.
class UnansweredAlerts final : public AlertPresenter {
  public:
    std::size_t present(const Alert& alert) override {
        if (alert.cancelButton) {
            return *alert.cancelButton;
        }
        return alert.buttons.empty() ? 0 : static_cast<std::size_t>(alert.buttons.size() - 1);
    }
    void notify(const Alert&, std::optional<NoticeAction>) override {}
};

} // namespace

ReceiverController::ReceiverController(ControllerServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), pairingClipboard_(services_.linkClipboard),
      settingsStore_(services_.defaults) {
    lifetime_->controller = this;
    approvals_ = std::make_unique<ApprovalCenter>(*services_.scheduler, std::move(services_.approvalWindow),
                                                  [clock = services_.clock] { return clock->now(); });
    // The decline that follows says so: the user declined nothing.
    connect(approvals_.get(), &ApprovalCenter::unanswered, this, [this] {
        if (pairing_) {
            pairing_->setApprovalExpired();
        }
    });
    if (!services_.fileSystem) {
        services_.fileSystem = FileSystem::live();
    }
    csvLogger_ = std::make_unique<CSVLogger>([clock = services_.clock] { return clock->timeZone(); },
                                             CSVLogger::Options{services_.fileSystem});
    keepAwake_ = std::make_unique<KeepAwake>(services_.activities);
    networkMonitor_ = services_.networkMonitor ? std::move(services_.networkMonitor)
                                               : std::make_unique<NetworkChangeMonitor>();
    if (!services_.alerts) {
        services_.alerts = std::make_shared<UnansweredAlerts>();
    }
    alerts_ = std::make_unique<Alerts>(*services_.alerts, services_.openLoginItemsSettings,
                                       [this] { showSettings(SettingsTab::log); });

    AppSettings loaded = settingsStore_.load();
    if (services_.debugLaunch) {
        loaded.paused = false;
    }
    // Stored directly: loading is not a change, so nothing is saved or pushed anywhere.
    settings_ = loaded;
    csvTarget_.store(settings_.csvEnabled ? std::optional(csvFolder()) : std::nullopt);

    computerName_ = services_.computerName;
    serviceName_ = settingsStore_.loadBonjourServiceSuffix();
    appVersion_ = services_.appVersion.empty() ? std::string("1.0.0") : services_.appVersion;
    todayTotals_ = totalsForToday();

    deviceStore_ = std::make_unique<DeviceStore>(services_.deviceStorage);
    stateStore_ = std::make_unique<StateStore>(services_.supportDirectory / "state.json", stateSaveDebounce,
                                               services_.stateTimeline, std::chrono::system_clock::now,
                                               ScanJournal::Options{}, services_.fileSystem);
    csvLogger_->setRowJournal(&stateStore_->rowJournal());

    RuntimeState::Values values;
    values.configuration = OutputConfiguration(settings_);
    values.paused = settings_.paused;
    values.accessibilityTrusted = services_.accessibilityTrusted && services_.accessibilityTrusted();
    runtime_ = std::make_unique<RuntimeState>(std::move(values));

    environment_ = std::make_unique<LiveEnvironment>(
        *runtime_,
        [store = deviceStore_.get()](std::span<const std::uint8_t> key) { return store->lookup(key); },
        *services_.desktop);
    if (!services_.outputExecutor) {
        executor_ = std::make_unique<LiveOutputExecutor>(
            *services_.keyPoster, services_.pasteboard.get(), *services_.keyboardLayouts,
            *services_.outputClock, LiveOutputExecutor::blockingCallOn(this), services_.typingRunFinished);
    }
    OutputExecuting& executor = services_.outputExecutor ? *services_.outputExecutor : *executor_;
    scanQueue_ = std::make_unique<SerialQueue>("dev.uzuvazi.vidurido.mac.scans");
    pipeline_ = std::make_unique<OutputPipeline>(*environment_, *services_.notices, executor,
                                                 *services_.outputClock, guiThreadPoster());
}

ReceiverController::~ReceiverController() {
    {
        std::lock_guard guard(lifetime_->lock);
        lifetime_->controller = nullptr;
    }
    // The server first: its scans stop, and nothing new reaches the pipeline.
    server_.reset();
    // A run still going may need the GUI thread (this one) before it can end.
    while (scansInFlight_->load() > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

// ---- observable fields

void ReceiverController::setSettings(AppSettings settings) {
    if (settings == settings_) {
        return;
    }
    AppSettings old = std::exchange(settings_, std::move(settings));
    emit settingsChanged();
    applySettingsChange(old);
}

void ReceiverController::applySettingsChange(const AppSettings& old) {
    settingsStore_.save(settings_);
    // At once rather than when Qt gets round to it: a kill must not take a change with it.
    if (!services_.defaults->commit() && !services_.defaults->unreadable()) {
        reportBackgroundFailure(BackgroundFailure::settings);
    }
    csvTarget_.store(settings_.csvEnabled ? std::optional(csvFolder()) : std::nullopt);
    updateRuntime([&](RuntimeState::Values& values) {
        values.configuration = OutputConfiguration(settings_);
        values.paused = settings_.paused;
    });
    if (server_ && (settings_.maxScansPerSecond != old.maxScansPerSecond ||
                    settings_.maxCodeLength != old.maxCodeLength)) {
        server_->updateConfiguration(
            [rate = static_cast<double>(settings_.maxScansPerSecond),
             length = settings_.maxCodeLength](ReceiverConfiguration& configuration) {
                configuration.rateRefillPerSecond = rate;
                configuration.maxCodeLength = length;
            });
    }
    if (settings_.showDockIcon != old.showDockIcon && services_.session) {
        services_.session->setActivationPolicy(settings_.showDockIcon);
    }
    if (settings_.keepAwakeWhileConnected != old.keepAwakeWhileConnected) {
        updateKeepAwake();
    }
    if (settings_.allowPeerToPeer != old.allowPeerToPeer) {
        if (server_) {
            server_->updateConfiguration(
                [allow = settings_.allowPeerToPeer](ReceiverConfiguration& configuration) {
                    configuration.allowPeerToPeer = allow;
                });
        }
        restartReceiver();
    }
    if (settings_.paused && !old.paused) {
        pipeline_->applyPause();
    }
}

void ReceiverController::setDevices(std::vector<TrustedDevice> devices) {
    assign(devices_, std::move(devices), &ReceiverController::devicesChanged);
}
void ReceiverController::setConnectedHosts(std::map<std::string, std::string> hosts) {
    assign(connectedHosts_, std::move(hosts), &ReceiverController::connectedHostsChanged);
}
void ReceiverController::setReceiverStatus(ReceiverStatus status) {
    assign(receiverStatus_, status, &ReceiverController::receiverStatusChanged);
}
void ReceiverController::setLocalNetworkBlocked(bool blocked) {
    assign(localNetworkBlocked_, blocked, &ReceiverController::localNetworkBlockedChanged);
}
void ReceiverController::setAccessibilityTrusted(bool trusted) {
    assign(accessibilityTrusted_, trusted, &ReceiverController::accessibilityTrustedChanged);
}
void ReceiverController::setInputSource(x11::InputSourceInfo source) {
    assign(inputSource_, std::move(source), &ReceiverController::inputSourceChanged);
}
void ReceiverController::setRecentLog(std::vector<LogEntry> log) {
    assign(recentLog_, std::move(log), &ReceiverController::recentLogChanged);
}
void ReceiverController::setTodayTotals(DailyTotals totals) {
    assign(todayTotals_, std::move(totals), &ReceiverController::todayTotalsChanged);
}
void ReceiverController::setPairing(std::shared_ptr<PairingSession> session) {
    assign(pairing_, std::move(session), &ReceiverController::pairingChanged);
}
void ReceiverController::setIsPairingSheetPresented(bool presented) {
    assign(isPairingSheetPresented_, presented, &ReceiverController::isPairingSheetPresentedChanged);
}
void ReceiverController::setSidebarSelection(SidebarItem item) {
    assign(sidebarSelection_, item, &ReceiverController::sidebarSelectionChanged);
}
void ReceiverController::setShowsWelcome(bool shows) {
    assign(showsWelcome_, shows, &ReceiverController::showsWelcomeChanged);
}
void ReceiverController::setWelcomeStep(WelcomeStep step) {
    assign(welcomeStep_, step, &ReceiverController::welcomeStepChanged);
}
void ReceiverController::setCsvWriteResult(CSVWriteResult result) {
    assign(csvWriteResult_, result, &ReceiverController::csvWriteResultChanged);
}
void ReceiverController::setMenuBarFlash(std::optional<MenuBarFlash> flash) {
    assign(menuBarFlash_, flash, &ReceiverController::menuBarFlashChanged);
}
void ReceiverController::setNetworkAddresses(std::vector<std::string> addresses) {
    assign(networkAddresses_, std::move(addresses), &ReceiverController::networkAddressesChanged);
}
void ReceiverController::setNetworkHasNoLocalAddress(bool none) {
    assign(networkHasNoLocalAddress_, none, &ReceiverController::networkHasNoLocalAddressChanged);
}
void ReceiverController::setLoginItemState(LoginItem::State state) {
    assign(loginItemState_, state, &ReceiverController::loginItemStateChanged);
}
void ReceiverController::setHotKeyAvailable(bool available) {
    assign(hotKeyAvailable_, available, &ReceiverController::hotKeyAvailableChanged);
}
void ReceiverController::setTryItCode(std::optional<std::string> code) {
    assign(tryItCode_, std::move(code), &ReceiverController::tryItCodeChanged);
}
void ReceiverController::setSettingsTab(SettingsTab tab) {
    assign(settingsTab_, tab, &ReceiverController::settingsTabChanged);
}

// ---- the receiver server

ReceiverConfiguration ReceiverController::serverConfiguration() const {
    ReceiverConfiguration configuration(computerName_, serviceName_, appVersion_);
    configuration.allowPeerToPeer = settings_.allowPeerToPeer;
    configuration.maxCodeLength = settings_.maxCodeLength;
    configuration.rateBurst = 20;
    configuration.rateRefillPerSecond = static_cast<double>(settings_.maxScansPerSecond);
    if (services_.receiverPort) {
        configuration.port = *services_.receiverPort;
    }
    return configuration;
}

void ReceiverController::makeServer(asio::any_io_executor executor, StaticIdentity identity,
                                    std::shared_ptr<ScanLedger> ledger) {
    // The server must see the unhandled set, or a scan left for a retry is answered from the
    // ledger forever instead of being typed when the phone sends it again.
    if (!std::dynamic_pointer_cast<AppScanLedger>(ledger)) {
        ledger = std::make_shared<AppScanLedger>(std::move(ledger), unhandledScans_);
    }
    ledger_ = ledger;
    server_.reset();
    server_ = ServerCalls::make(std::move(executor), std::move(identity), serverConfiguration(),
                                std::move(ledger), serverHandlers());
}

void ReceiverController::updateRuntime(const std::function<void(RuntimeState::Values&)>& change) {
    runtime_->update(change, [this] {
        if (server_) {
            server_->broadcastState();
        }
    });
}

// ---- a handled scan

void ReceiverController::record(const PipelineOutcome& outcome, const ScanItem& scan,
                                const TrustedDevice& device) {
    const LogEntry entry = entryFor(outcome, scan, device);
    keepDurably(entry);
    recordKept(outcome, entry);
}

LogEntry ReceiverController::entryFor(const PipelineOutcome& outcome, const ScanItem& scan,
                                      const TrustedDevice& device) const {
    LogEntry entry;
    entry.id = Uuid::random();
    entry.scanId = scan.id;
    entry.date = LogEntry::wholeMilliseconds(services_.clock->now());
    entry.deviceId = device.id();
    entry.deviceName = device.name;
    entry.code = scan.code;
    entry.symbology = scan.symbology;
    entry.quantity = scan.quantity;
    entry.listName = scan.listName;
    entry.isBatch = scan.isBatch;
    entry.result = outcome.decision.result;
    entry.reason = outcome.decision.reason;
    entry.detail = outcome.decision.detail;
    entry.targetApp = outcome.targetName;
    entry.note = outcome.note;
    return entry;
}

void ReceiverController::keepDurably(const LogEntry& entry) {
    const auto journal = [&](const std::optional<CSVRowPlace>& row) {
        try {
            stateStore_->journal(entry, row);
            if (journalFailing_.exchange(false)) {
                persistenceLog().notice("journaling scan log entries again");
            }
            return true;
        } catch (const std::exception& error) {
            // Once a run: a full disk fails every scan, and the user is told once anyway.
            if (!journalFailing_.exchange(true)) {
                persistenceLog().error("could not journal a scan log entry: " + std::string(error.what()) +
                                       " (code " + std::to_string(errorCode(error)) + ")");
            }
            reportBackgroundFailure(BackgroundFailure::scanLog);
            return false;
        }
    };
    if (const std::optional<std::filesystem::path> folder = csvTarget_.load()) {
        // A failure reaches the result handler, which tells the user.
        csvLogger_->appendJournaled(entry, *folder, journal);
    } else {
        journal(std::nullopt);
    }
}

void ReceiverController::reportBackgroundFailure(BackgroundFailure problem) {
    onController(lifetime_, [problem](ReceiverController& controller) {
        // The scan log and the ledger share the data folder and its alert: a full disk fails both,
        // and a second alert would cover the first.
        const BackgroundFailure told =
            problem == BackgroundFailure::scanLedger ? BackgroundFailure::scanLog : problem;
        if (!controller.reportedProblems_.insert(told).second) {
            return;
        }
        QString place;
        switch (problem) {
        case BackgroundFailure::scanLog:
        case BackgroundFailure::scanLedger:
            place = QString::fromStdString(controller.services_.supportDirectory.string());
            break;
        case BackgroundFailure::csvLog:
            place = QString::fromStdString(controller.csvFolder().string());
            break;
        case BackgroundFailure::settings:
            place = QString::fromStdString(controller.services_.defaults->location());
            break;
        case BackgroundFailure::advertising:
            break;
        }
        controller.alerts_->showBackgroundFailure(problem, place);
    });
}

void ReceiverController::recordKept(const PipelineOutcome& outcome, const LogEntry& entry) {
    std::function<void()> keeping;
    if (persisted_.log.size() >= PersistedState::maxLogEntries) {
        // The oldest go to make room; as with Clear Log, the ledger keeps their decisions first.
        keeping = keepingDecisionsOf(std::span(persisted_.log).subspan(PersistedState::maxLogEntries - 1));
    }
    persisted_.record(entry, services_.clock->timeZone());
    publishPersistedState();
    stateStore_->update(persisted_, entry.id, std::move(keeping));
    if (outcome.targetName == thisAppName && outcome.decision.result == AckResult::typed) {
        setTryItCode(outcome.typedText ? outcome.typedText : std::optional<std::string>(entry.code));
    }
    const bool accepted = isAccepted(outcome.decision.result);
    const std::int64_t batchCount = advanceBatchRun(entry.isBatch, accepted);
    showOutcomeHUD(outcome, entry, batchCount);
    if (outcome.decision.reason != AckReason::cancelled && services_.sound) {
        playScanSound(*services_.sound, !accepted, settings_.soundStyle);
    }
    flashMenuBar(accepted ? MenuBarFlash::typed : MenuBarFlash::problem);
}

std::filesystem::path ReceiverController::csvFolder() const {
    if (settings_.csvFolderPath && !settings_.csvFolderPath->empty()) {
        return std::filesystem::path(*settings_.csvFolderPath);
    }
    return services_.supportDirectory / "Logs";
}

std::int64_t ReceiverController::advanceBatchRun(bool isBatch, bool counted) {
    const ContinuousClock::time_point now = services_.clock->continuousNow();
    if (!counted || !isBatch) {
        batchRun_.reset();
        return 0;
    }
    if (!batchRun_ || now - batchRun_->last > batchRunGap) {
        batchRun_ = BatchRun{1, now};
    } else {
        batchRun_ = BatchRun{batchRun_->count + 1, now};
    }
    return batchRun_->count;
}

void ReceiverController::showOutcomeHUD(const PipelineOutcome& outcome, const LogEntry& entry,
                                        std::int64_t batchCount) {
    if (settings_.hudMode == HUDMode::never || !services_.hud) {
        return;
    }
    std::optional<HUDContent> content =
        HUDContent::forOutcome(outcome, entry.code, entry.deviceName, entry.isBatch, batchCount);
    if (!content) {
        return;
    }
    if (settings_.hudMode == HUDMode::problemsOnly && content->style == HUDContent::Style::success) {
        return;
    }
    services_.hud->show(*content);
}

void ReceiverController::flashMenuBar(MenuBarFlash flash) {
    flashTask_.cancel();
    setMenuBarFlash(flash);
    // The task dies with the controller, so the closure never outlives it.
    flashTask_ = services_.scheduler->schedule(flashDuration, [this] { setMenuBarFlash(std::nullopt); });
}

DailyTotals ReceiverController::totalsForToday() const {
    DailyTotals today;
    today.day = DailyTotals::dayKey(services_.clock->now(), services_.clock->timeZone());
    if (persisted_.totals && persisted_.totals->day == today.day) {
        return *persisted_.totals;
    }
    return today;
}

void ReceiverController::publishPersistedState() {
    if (unsavedClears_ == 0) {
        setRecentLog(persisted_.log);
    }
    setTodayTotals(totalsForToday());
}

// The order of writes, and what a power cut after each step leaves:
// 1. the ledger settles the note of each scan whose entry goes and syncs the decisions it wrote
//    without a sync: the entries still settle the notes, and from here the ledger does too;
// 2. the emptied log is saved at once, not after the store's debounce: the person said Clear,
//    and once the window shows the log empty a kill must not bring the entries back. A resend
//    of a cleared scan is answered from the ledger, as it was typed.
// Were the save first, a cut could leave a note with neither its decision nor its entry, and
// the resend of a typed scan would be refused as maybe partly typed. A ledger that cannot sync
// is reported; the log is cleared all the same, for the refusal types nothing twice. Both run
// on the store's queue: the ledger may wait for a note's sync on the network thread.
void ReceiverController::clearLog() {
    std::function<void()> keeping = keepingDecisionsOf(persisted_.log);
    persisted_.log.clear();
    ++unsavedClears_;
    stateStore().update(persisted_, std::move(keeping));
    // The save the update scheduled then finds nothing left to write: one save a Clear Log.
    stateStore().flushThen([lifetime = lifetime_] {
        onController(lifetime, [](ReceiverController& controller) {
            --controller.unsavedClears_;
            controller.publishPersistedState();
        });
    });
}

std::function<void()> ReceiverController::keepingDecisionsOf(std::span<const LogEntry> leaving) const {
    if (!ledger_ || leaving.empty()) {
        return {};
    }
    struct Kept {
        std::string deviceKey;
        Uuid scanId;
        ScanDecision decision;
    };
    std::vector<Kept> kept;
    kept.reserve(leaving.size());
    for (const LogEntry& entry : leaving) {
        kept.push_back(
            Kept{entry.deviceId, entry.scanId, ScanDecision{entry.result, entry.reason, entry.detail}});
    }
    return [ledger = ledger_, kept = std::move(kept), lifetime = lifetime_] {
        std::vector<ScanLedger::KeptDecision> decisions;
        decisions.reserve(kept.size());
        for (const Kept& scan : kept) {
            decisions.push_back(ScanLedger::KeptDecision{scan.deviceKey, scan.scanId, scan.decision});
        }
        try {
            ledger->keepDecisions(decisions);
        } catch (const std::exception& error) {
            persistenceLog().error(
                "could not keep the decisions of scans leaving the log: " + std::string(error.what()) +
                " (code " + std::to_string(errorCode(error)) + ")");
            onController(lifetime, [](ReceiverController& controller) {
                controller.reportBackgroundFailure(BackgroundFailure::scanLedger);
            });
        }
    };
}

void ReceiverController::refreshTodayTotals() {
    setTodayTotals(totalsForToday());
}

void ReceiverController::handleAppBecameActive() {
    if (services_.session) {
        // A change arrives through the trust change handler, as from the polling.
        services_.session->recheckTrust();
    } else if (services_.accessibilityTrusted) {
        const bool trusted = services_.accessibilityTrusted();
        if (trusted != accessibilityTrusted_) {
            applyAccessibilityTrust(trusted);
        }
    }
    refreshTodayTotals();
    if (services_.loginService) {
        setLoginItemState(LoginItem::stateFor(services_.loginService->status()));
    }
    if (localNetworkBlocked_) {
        // The user may have allowed the network meanwhile: advertising gets another try.
        activeRestartTask_ = services_.scheduler->schedule(std::chrono::milliseconds(0), [this] {
            activeRestartTask_ = {};
            restartReceiver();
        });
    }
}

void ReceiverController::handleSystemWake() {
    // The scheduler's timers run on a clock that stops during sleep, so whatever fell due while
    // the computer slept would come late by the whole sleep.
    refreshTodayTotals();
    if (dayChangeTask_) {
        scheduleDayChange();
    }
    if (pairing_ && pairing_->phase() == PairingSession::Phase::showingCode && pairing_->expiresAt()) {
        if (*pairing_->expiresAt() <= services_.clock->now()) {
            expirePairing(pairing_);
        } else {
            scheduleExpiry(pairing_);
        }
    }
}

void ReceiverController::pruneRemovedDevices() {
    vantorel::pruneRemovedDevices(
        *deviceStore_, ledger_.get(), services_.clock->now(), [this](const std::string& id) {
            const auto& delivered = persisted_.removalsDelivered;
            if (delivered && std::find(delivered->begin(), delivered->end(), id) != delivered->end()) {
                persisted_.setRemovalDelivered(false, id);
                stateStore_->update(persisted_);
            }
        });
}

void ReceiverController::startMaintenance() {
    scheduleMaintenance();
    scheduleDayChange();
}

void ReceiverController::scheduleMaintenance() {
    maintenanceTask_ = services_.scheduler->schedule(maintenanceInterval, [this] {
        pruneRemovedDevices();
        scheduleMaintenance();
    });
}

void ReceiverController::scheduleDayChange() {
    // The desktop announces no day change: wake at the next local midnight instead. A second
    // late, so the day key there is already the new one.
    const double now = services_.clock->now();
    const TimeZone zone = services_.clock->timeZone();
    const double local = now + zone.offsetSeconds(now);
    double untilMidnight = 86400.0 - std::fmod(local, 86400.0);
    const double midnight = now + untilMidnight;
    untilMidnight -= zone.offsetSeconds(midnight) - zone.offsetSeconds(now);
    const auto delay =
        std::chrono::milliseconds(static_cast<std::int64_t>(std::max(0.0, untilMidnight) * 1000.0)) +
        std::chrono::seconds(1);
    dayChangeTask_ = services_.scheduler->schedule(delay, [this] {
        refreshTodayTotals();
        scheduleDayChange();
    });
}

// ---- view queries

OverviewState ReceiverController::overviewState() const {
    if (receiverStatus_ == ReceiverStatus::failed() && needsReceiver()) {
        return OverviewState::receiverError;
    }
    if (!accessibilityTrusted_) {
        return OverviewState::accessibilityNeeded;
    }
    if (localNetworkBlocked_) {
        return OverviewState::localNetworkBlocked;
    }
    if (devices_.empty()) {
        return OverviewState::needsPairing;
    }
    if (settings_.paused) {
        return OverviewState::paused;
    }
    // A host of a phone that is no longer listed (its session still winding down) is no
    // phone to type from.
    if (connectedDevices().empty()) {
        return OverviewState::waiting;
    }
    return OverviewState::ready;
}

std::vector<TrustedDevice> ReceiverController::connectedDevices() const {
    std::vector<TrustedDevice> connected;
    for (const TrustedDevice& device : devices_) {
        if (connectedHosts_.contains(device.id())) {
            connected.push_back(device);
        }
    }
    return connected;
}

bool ReceiverController::hasUndeliveredRemoval() const {
    std::vector<TrustedDevice> records;
    // The store hands out only its active phones; an unchanged update is a snapshot of all.
    deviceStore_->update([&](std::vector<TrustedDevice>& list) { records = list; });
    const std::vector<std::string> none;
    const std::vector<std::string>& delivered =
        persisted_.removalsDelivered ? *persisted_.removalsDelivered : none;
    return std::any_of(records.begin(), records.end(), [&](const TrustedDevice& device) {
        return device.removedAt &&
               std::find(delivered.begin(), delivered.end(), device.id()) == delivered.end();
    });
}

void ReceiverController::markRemovalDelivered(const TrustedDevice& device) {
    if (!device.removedAt) {
        return;
    }
    const std::string id = device.id();
    const auto& delivered = persisted_.removalsDelivered;
    if (delivered && std::find(delivered->begin(), delivered->end(), id) != delivered->end()) {
        return;
    }
    persisted_.setRemovalDelivered(true, id);
    stateStore_->update(persisted_);
    ensureReceiver();
}

std::vector<std::string> ReceiverController::refreshNetworkAddresses() {
    std::vector<InterfaceAddress> addresses =
        services_.interfaceAddresses ? services_.interfaceAddresses() : InterfaceAddress::current();
    std::vector<std::string> hosts =
        LocalAddresses::pairingHosts(addresses, LocalAddresses::linuxInterfaceGroup);
    const bool noLocal =
        hosts.empty() && LocalAddresses::hasNoLocalAddress(addresses, LocalAddresses::linuxInterfaceGroup);
    setNetworkAddresses(hosts);
    setNetworkHasNoLocalAddress(noLocal);
    return hosts;
}

void ReceiverController::showSettings(std::optional<SettingsTab> tab) {
    if (tab) {
        setSettingsTab(*tab);
    }
    if (services_.activateApp) {
        services_.activateApp();
    }
    if (openSettingsAction_) {
        openSettingsAction_();
    }
}

void ReceiverController::onController(const std::shared_ptr<Lifetime>& lifetime,
                                      std::function<void(ReceiverController&)> work) {
    std::lock_guard guard(lifetime->lock);
    if (lifetime->controller != nullptr) {
        ReceiverController* controller = lifetime->controller;
        // Queued on the controller itself: Qt drops the call when the controller dies first.
        QMetaObject::invokeMethod(
            controller, [controller, work = std::move(work)] { work(*controller); }, Qt::QueuedConnection);
    }
}

std::function<void(std::function<void()>)> ReceiverController::guiThreadPoster() const {
    return [lifetime = lifetime_](std::function<void()> work) {
        std::lock_guard guard(lifetime->lock);
        // Held while posting, so the controller cannot finish dying in between; Qt drops
        // events still queued for an object that is destroyed.
        if (lifetime->controller != nullptr) {
            QMetaObject::invokeMethod(lifetime->controller, std::move(work), Qt::QueuedConnection);
        }
    };
}

} // namespace vantorel
