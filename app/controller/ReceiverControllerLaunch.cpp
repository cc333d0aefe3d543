#include "app/controller/ReceiverController.h"

#include "app/controller/LaunchSteps.h"
#include "app/devices/AppScanLedger.h"
#include "app/history/HandOverSettlement.h"
#include "app/runtime/ErrorCode.h"
#include "app/runtime/SecureFile.h"
#include "core/base/Log.h"

#include <algorithm>
#include <system_error>

namespace vantorel {
namespace {

const Logger& persistenceLog() {
    static const Logger logger("dev.uzuvazi.vidurido.mac", "persistence");
    return logger;
}

const Logger& systemLog() {
    static const Logger logger("dev.uzuvazi.vidurido.mac", "system");
    return logger;
}

} // namespace

// ---- launch and shut-down

void ReceiverController::launch() {
    if (launched_) {
        return;
    }
    launched_ = true;
    // Callbacks from components that may fire after the controller is gone go through the
    // lifetime token; those owned by the controller die with it.
    const auto onGui = guiThreadPoster();
    if (services_.hud) {
        services_.hud->setOnCancel(
            [pipeline = pipeline_.get(), onGui] { onGui([pipeline] { pipeline->applyPause(); }); });
    }
    deviceStore_->setChangeHandler([lifetime = lifetime_](const std::vector<TrustedDevice>&) {
        onController(lifetime, [](ReceiverController& controller) { controller.refreshDevices(); });
    });
    csvLogger_->setResultHandler([lifetime = lifetime_](CSVWriteResult result) {
        onController(lifetime, [result](ReceiverController& controller) {
            controller.setCsvWriteResult(result);
            if (result != CSVWriteResult::written) {
                controller.reportBackgroundFailure(BackgroundFailure::csvLog);
            }
        });
    });
    stateStore_->setFailureHandler([lifetime = lifetime_] {
        onController(lifetime, [](ReceiverController& controller) {
            controller.reportBackgroundFailure(BackgroundFailure::scanLog);
        });
    });
    if (const std::optional<UnreadableSettings> unreadable = services_.defaults->unreadable()) {
        alerts_->showSettingsReset(*unreadable);
    }

    if (!prepareStorage()) {
        return;
    }

    SessionServices* session = services_.session.get();
    if (session) {
        session->startFrontmostTracker();
        session->startKeyLayoutObserving([onGui, session, this] {
            onGui([session, this] { setInputSource(session->currentInputSource()); });
        });
        setInputSource(session->currentInputSource());
        session->setTrustChangeHandler(
            [onGui, this](bool trusted) { onGui([trusted, this] { applyAccessibilityTrust(trusted); }); });
        applyAccessibilityTrust(session->readTrust());
        session->startTrustPolling();
        session->setHotKeyAvailabilityHandler(
            [onGui, this](bool available) { onGui([available, this] { setHotKeyAvailable(available); }); });
        setHotKeyAvailable(session->registerHotKey([onGui, this] { onGui([this] { togglePause(); }); }));
    } else {
        applyAccessibilityTrust(services_.accessibilityTrusted && services_.accessibilityTrusted());
        setHotKeyAvailable(false);
    }

    networkMonitor_->setUpdateHandler([this] { handleNetworkPathChange(); });
    networkMonitor_->start();
    refreshNetworkAddresses();
    refreshLoginItemState();
    if (session) {
        session->setActivationPolicy(settings_.showDockIcon);
        session->observeAppBecameActive([onGui, this] { onGui([this] { handleAppBecameActive(); }); });
    }
    // The desktop announces no new day; the controller wakes itself at local midnight, and
    // looks again when the computer wakes.
    scheduleDayChange();
    if (services_.wake) {
        services_.wake->observeWake([onGui, this] { onGui([this] { handleSystemWake(); }); });
    }

    // A grant the desktop is restoring (or asking for again) is not a reason to start over.
    setShowsWelcome(settings_.welcomeCompleted
                        ? !accessibilityTrusted_ && typingAccess_.state != TypingAccess::State::asking
                        : true);
    setWelcomeStep(accessibilityTrusted_ ? WelcomeStep::localNetwork : WelcomeStep::accessibility);

    receiverReady_ = true;
    ensureReceiver();
    scheduleMaintenance();
}

void ReceiverController::terminate() {
    if (server_) {
        server_->stop();
    }
    if (services_.pasteboard) {
        services_.pasteboard->restore();
    }
    pairingClipboard_.clearIfUnchanged();
    // Both wait: the process ends right after, and a scan recorded a moment ago must be on disk.
    // The CSV log first: rows a start left to write are noted in the journal before a save
    // lets their lines go.
    csvLogger_->flush();
    stateStore_->flush();
    SessionServices* session = services_.session.get();
    if (session) {
        session->unregisterHotKey();
    }
    keepAwake_->update(false, settings_.keepAwakeWhileConnected);
    if (session) {
        session->stopTrustPolling();
        session->stopKeyLayoutObserving();
        session->stopFrontmostTracker();
    }
    networkMonitor_->cancel();
    maintenanceTask_.cancel();
    dayChangeTask_.cancel();
    activeRestartTask_.cancel();
    if (session) {
        session->removeAppObservers();
    }
    if (services_.wake) {
        services_.wake->removeWakeObserver();
    }
}

bool ReceiverController::prepareStorage() {
    LaunchSteps steps(*alerts_);
    const auto quit = [this] {
        if (services_.terminateApp) {
            services_.terminateApp();
        }
        return false;
    };

    std::optional<StaticIdentity> identity;
    if (services_.identityStore) {
        identity = steps.runIdentityStep(LaunchFailureKind::keychain, *services_.identityStore);
        if (!identity) {
            return quit();
        }
    }
    if (steps.runDevicesStep(LaunchFailureKind::keychain, *deviceStore_)) {
        return quit();
    }
    std::unique_ptr<FileScanLedger> fileLedger =
        steps.runLedgerStep(LaunchFailureKind::scanHistory, services_.supportDirectory, services_.fileSystem);
    if (!fileLedger) {
        return quit();
    }
    try {
        SecureFile::createPrivateDirectory(services_.supportDirectory, *services_.fileSystem);
    } catch (const std::exception& error) {
        persistenceLog().error("could not prepare the support folder: " + std::string(error.what()) +
                               " (code " + std::to_string(errorCode(error)) + ")");
    }
    std::vector<JournaledEntry> journaled;
    // Its save waits for the settlement below: the journal's lines may be all that settles a note.
    persisted_ = stateStore_->load(services_.clock->timeZone(), &journaled, true);
    publishPersistedState();
    try {
        std::vector<LogEntry> entries;
        entries.reserve(journaled.size());
        for (const JournaledEntry& line : journaled) {
            entries.push_back(line.entry);
        }
        // The log as the start found it, with the entries its replay of the journal pushed out.
        std::vector<LogEntry> log = persisted_.log;
        for (LogEntry& dropped : stateStore_->takeDroppedAtLoad()) {
            log.push_back(std::move(dropped));
        }
        HandOverSettlement::settle(*fileLedger, entries, log);
    } catch (const std::exception& error) {
        // The notes stand: their resends are refused as maybe partly typed, which is safe.
        persistenceLog().error("could not settle handed-over scans: " + std::string(error.what()));
    }
    stateStore_->releaseLoadSave();
    // A stop between an entry's journal line and its CSV row left the row out, and rows owed
    // from before wait for the folder. Off this thread: a CSV folder on a slow share must not
    // hold up the start. Until the repair has seen to them, the rows stay in the journal
    // whatever is saved.
    if (const std::optional<std::filesystem::path> folder = csvTarget_.load()) {
        csvLogger_->repair(std::move(journaled), *folder);
    } else {
        // The CSV log is off now: nobody wants the rows any more.
        std::vector<Uuid> ids;
        for (const JournaledEntry& line : journaled) {
            ids.push_back(line.entry.id);
        }
        for (const OwedRow& owed : stateStore_->rowJournal().owedRows()) {
            ids.push_back(owed.id);
        }
        stateStore_->rowJournal().rowsWritten(ids);
    }
    ledger_ = std::make_shared<AppScanLedger>(
        std::shared_ptr<ScanLedger>(std::move(fileLedger)), unhandledScans_, [lifetime = lifetime_] {
            onController(lifetime, [](ReceiverController& controller) {
                controller.reportBackgroundFailure(BackgroundFailure::scanLedger);
            });
        });
    if (identity && services_.makeServer) {
        server_.reset();
        server_ =
            services_.makeServer(std::move(*identity), serverConfiguration(), ledger_, serverHandlers());
    }
    refreshDevices();
    pruneRemovedDevices();
    return true;
}

void ReceiverController::refreshDevices() {
    std::vector<TrustedDevice> active = deviceStore_->activeDevices();
    std::stable_sort(active.begin(), active.end(),
                     [](const TrustedDevice& a, const TrustedDevice& b) { return a.pairedAt < b.pairedAt; });
    setDevices(std::move(active));

    std::vector<std::string> ids;
    deviceStore_->update([&](std::vector<TrustedDevice>& list) {
        for (const TrustedDevice& device : list) {
            ids.push_back(device.id());
        }
    });
    std::map<std::string, std::string> hosts = connectedHosts_;
    std::erase_if(hosts, [&](const auto& entry) {
        return std::find(ids.begin(), ids.end(), entry.first) == ids.end();
    });
    setConnectedHosts(std::move(hosts));
    // During storage preparation the receiver waits for the end of launch.
    if (receiverReady_) {
        ensureReceiver();
    }
}

// ---- view operations

void ReceiverController::showMainWindow(std::optional<SidebarItem> selecting) {
    if (selecting) {
        setSidebarSelection(*selecting);
    }
    const bool active = services_.session && services_.session->isAppActive();
    if (!(settings_.showDockIcon && active) && services_.activateApp) {
        services_.activateApp();
    }
    if (openMainWindowAction_) {
        openMainWindowAction_();
    }
}

void ReceiverController::presentPairing() {
    if (!showsWelcome_) {
        showMainWindow(SidebarItem::devices);
        setIsPairingSheetPresented(true);
    } else {
        showMainWindow();
        setWelcomeStep(WelcomeStep::pair);
    }
}

bool ReceiverController::isConnected(const TrustedDevice& device) const {
    return connectedHosts_.contains(device.id());
}

void ReceiverController::removeDevice(const TrustedDevice& device) {
    const std::string id = device.id();
    const auto& delivered = persisted_.removalsDelivered;
    if (delivered && std::find(delivered->begin(), delivered->end(), id) != delivered->end()) {
        persisted_.setRemovalDelivered(false, id);
        stateStore_->update(persisted_);
    }
    try {
        deviceStore_->markRemoved(id, services_.clock->now());
    } catch (const std::exception& error) {
        alerts_->showSaveFailedAlert(error);
        return;
    }
    if (server_) {
        server_->removeDevice(device.publicKey);
    }
}

void ReceiverController::setLoginItemEnabled(bool enabled) {
    if (services_.loginService) {
        try {
            LoginItem::setEnabled(*services_.loginService, enabled, services_.launchLocation);
        } catch (const std::exception& error) {
            systemLog().error("login item change failed: " + std::string(error.what()) + " (code " +
                              std::to_string(errorCode(error)) + ")");
            alerts_->showLoginItemAlert(error);
        }
    }
    refreshLoginItemState();
}

void ReceiverController::refreshLoginItemState() {
    if (services_.loginService) {
        setLoginItemState(LoginItem::stateFor(services_.loginService->status()));
    }
}

} // namespace vantorel
