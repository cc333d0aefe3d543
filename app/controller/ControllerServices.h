#pragma once

#include "app/controller/ControllerClock.h"
#include "app/controller/DesktopInspecting.h"
#include "app/controller/HeadsUpDisplaying.h"
#include "app/controller/KeyboardLayouts.h"
#include "app/controller/PairingLinkClipboard.h"
#include "app/controller/ReceiverServing.h"
#include "app/controller/SessionServices.h"
#include "app/devices/ApprovalPresenting.h"
#include "app/devices/DeviceStorage.h"
#include "app/output/KeyEventPosting.h"
#include "app/output/NoticePresenting.h"
#include "app/output/OutputClock.h"
#include "app/output/OutputExecuting.h"
#include "app/output/PasteboardWriting.h"
#include "app/runtime/Scheduler.h"
#include "app/runtime/SerialQueue.h"
#include "app/runtime/SettingsBackingStore.h"
#include "app/services/ActivityProviding.h"
#include "app/services/AlertPresenter.h"
#include "app/services/LoginItem.h"
#include "app/services/NetworkChangeMonitor.h"
#include "app/services/SoundPlayer.h"
#include "app/services/WakeObserving.h"
#include "core/base/FileSystem.h"
#include "platform/linux/InterfaceAddress.h"
#include "protocol/ledger/ScanLedger.h"
#include "protocol/pairing/SecretStore.h"
#include "protocol/pairing/StaticIdentity.h"
#include "protocol/receiver/ReceiverConfiguration.h"
#include "protocol/receiver/ReceiverHandlers.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// Everything the receiver controller is built over that touches the desktop, the disk or the
// clock. The app passes the live pieces; tests pass fakes and a temporary folder. The
// controller keeps these objects alive for its whole life.
struct ControllerServices {
    // The user defaults the settings live in.
    std::shared_ptr<SettingsBackingStore> defaults;
    // The app's data folder (state.json, the ledger, the default CSV folder). Not created here.
    std::filesystem::path supportDirectory;
    // The disk every durable store writes through: the ledger, the state file and the CSV log.
    std::shared_ptr<FileSystem> fileSystem = FileSystem::live();
    std::string computerName;
    // Empty: "1.0.0".
    std::string appVersion;
    // The development launch: start unpaused whatever the settings say.
    bool debugLaunch = false;
    // Whether synthetic input reaches other apps, asked now.
    std::function<bool()> accessibilityTrusted;
    std::shared_ptr<DeviceStorage> deviceStorage;
    // The addresses of the interfaces that are up, read now.
    std::function<std::vector<InterfaceAddress>()> interfaceAddresses;
    // Brings the app to the front (before the settings window opens).
    std::function<void()> activateApp;

    std::shared_ptr<Scheduler> scheduler;
    // Where the state file's delayed saves wait; none: the queue's own clock.
    std::shared_ptr<QueueTimeline> stateTimeline;
    std::shared_ptr<ControllerClock> clock;
    std::shared_ptr<HeadsUpDisplaying> hud;
    // The approval window; none: a headless run that shows nothing.
    std::unique_ptr<ApprovalPresenting> approvalWindow;
    // What keep-awake asks the system for.
    std::shared_ptr<ActivityProviding> activities;
    // Whether the app opens at login; none: no login item here.
    std::shared_ptr<LoginService> loginService;
    std::shared_ptr<SoundPlayer> sound;
    // Where a pairing link is copied; none: no clipboard.
    std::shared_ptr<LinkClipboardAccess> linkClipboard;

    // The output side's platform pieces.
    std::shared_ptr<DesktopInspecting> desktop;
    std::shared_ptr<KeyboardLayouts> keyboardLayouts;
    std::shared_ptr<KeyEventPosting> keyPoster;
    // After every typing run, on the output thread.
    std::function<void()> typingRunFinished;
    std::shared_ptr<PasteboardWriting> pasteboard;
    std::shared_ptr<NoticePresenting> notices;
    std::shared_ptr<OutputClock> outputClock;
    // Types for the pipeline; none: the live executor over the pieces above.
    std::shared_ptr<OutputExecuting> outputExecutor;
    // Where the receiver listens; none: the protocol's port, 0: any free port.
    std::optional<std::uint16_t> receiverPort;

    // ---- what launch and shut-down drive
    // Where the computer's identity key is kept.
    std::shared_ptr<SecretStore> identityStore;
    // Makes the receiver server once storage is ready; none: no server (a headless run).
    std::function<std::shared_ptr<ReceiverServing>(StaticIdentity, ReceiverConfiguration,
                                                   std::shared_ptr<ScanLedger>, ReceiverHandlers)>
        makeServer;
    // The desktop watchers; none: nothing is watched.
    std::shared_ptr<SessionServices> session;
    // When the computer wakes from sleep; none: wakes go unnoticed.
    std::shared_ptr<WakeObserving> wake;
    // None: the live netlink monitor.
    std::unique_ptr<NetworkChangeMonitor> networkMonitor;
    // Modal alerts; none: every alert answers its cancel (or last) button.
    std::shared_ptr<AlertPresenter> alerts;
    // Opens where the desktop keeps its login items.
    std::function<void()> openLoginItemsSettings;
    // Asks the application to quit through its normal path.
    std::function<void()> terminateApp;
    // Where the app runs from, for the login item.
    std::filesystem::path launchLocation;
};

} // namespace vantorel
