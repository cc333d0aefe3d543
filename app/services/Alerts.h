#pragma once

#include "app/runtime/SettingsBackingStore.h"
#include "app/services/AlertPresenter.h"
#include "app/services/LaunchLocation.h"
#include "app/services/StorageProblem.h"
#include "protocol/ledger/UnreadableLedgerFile.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>

namespace vantorel {

enum class LaunchFailureKind { keychain, scanHistory };

// What fails while the app goes on working around it; each is told once a run.
enum class BackgroundFailure {
    scanLog,     // the scan log and today's totals (the journal or state.json)
    csvLog,      // the CSV log
    settings,    // settings.json
    scanLedger,  // the record of handled scans that keeps a resend from being typed twice
    advertising, // Avahi: phones cannot find this computer by themselves
};

// Every alert the app shows, word for word, and what its buttons do. GUI thread only. Those
// that answer the user's own action (and those of the launch, with the app's window) are modal
// windows; background failures are notices that leave the keyboard where it is.
class Alerts {
  public:
    // `openLoginItemsSettings` shows the user where login items are kept; `openLogSettings`
    // the settings where the CSV log's folder is chosen.
    Alerts(AlertPresenter& presenter, std::function<void()> openLoginItemsSettings,
           std::function<void()> openLogSettings = {});

    static Alert launchFailure(LaunchFailureKind kind, const std::string& cause = {});
    static Alert saveFailed();
    static Alert loginItemNotInApplications();
    static Alert loginItemFailed();
    static Alert moveOffer();
    static Alert moveError(Translocation::MoveError error);
    // How to get the main window back: the tray icon, or the taskbar when there is no tray.
    static Alert closeNotice(bool trayIconShown = true);
    // `place` is the file or folder concerned, as the user can find it.
    static Alert backgroundFailure(BackgroundFailure problem, const QString& place);
    // The label of the notice's action, where a window of the app helps; else empty.
    static QString backgroundFailureAction(BackgroundFailure problem);
    static Alert settingsReset(const UnreadableSettings& reset);

    // One sentence for what stands in the way at `place` (empty: the data folder); empty when
    // the error does not tell.
    static QString storageCause(StorageProblem problem, const std::filesystem::path& place);
    // One sentence naming the ledger file that could not be read and what is wrong with it.
    static QString unreadableFileCause(const UnreadableLedgerFile& error);

    // True for Try Again. The keyring text shows the keyring's own cause; the scan-history text
    // the storage problem the error names at `place`.
    bool showLaunchFailureAlert(LaunchFailureKind kind, const std::exception& error,
                                const std::filesystem::path& place = {});
    // The error is not shown.
    void showSaveFailedAlert(const std::exception& error);
    void showLoginItemAlert(const std::exception& error);
    // True when launching may go on. Linux cannot move the app, so it always goes on and
    // nothing is shown.
    bool offerMoveToApplications(bool needsMove);
    void showMoveErrorAlert(Translocation::MoveError error);
    // True when the user chose Quit.
    bool showCloseNotice(bool trayIconShown = true);
    void showBackgroundFailure(BackgroundFailure problem, const QString& place);
    void showSettingsReset(const UnreadableSettings& reset);

  private:
    AlertPresenter& presenter_;
    std::function<void()> openLoginItemsSettings_;
    std::function<void()> openLogSettings_;
};

} // namespace vantorel
