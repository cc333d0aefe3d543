#pragma once

#include "app/controller/AlertPresenter.h"
#include "app/controller/LaunchLocation.h"

#include <cstdint>
#include <exception>
#include <functional>

namespace vantorel {

enum class LaunchFailureKind { keychain, scanHistory };

// Every alert the app shows, word for word, and what its buttons do. GUI thread only.
class Alerts {
  public:
    // `openLoginItemsSettings` shows the user where login items are kept.
    Alerts(AlertPresenter& presenter, std::function<void()> openLoginItemsSettings);

    static Alert launchFailure(LaunchFailureKind kind, const std::string& cause = {});
    static Alert saveFailed();
    static Alert loginItemNotInApplications();
    static Alert loginItemFailed();
    static Alert moveOffer();
    static Alert moveError(Translocation::MoveError error);
    static Alert closeNotice();

    // True for Try Again. The keychain text shows the error's keychain status, else 0.
    bool showLaunchFailureAlert(LaunchFailureKind kind, const std::exception& error);
    // The error is not shown.
    void showSaveFailedAlert(const std::exception& error);
    void showLoginItemAlert(const std::exception& error);
    // True when launching may go on. Linux cannot move the app, so it always goes on and
    // nothing is shown.
    bool offerMoveToApplications(bool needsMove);
    void showMoveErrorAlert(Translocation::MoveError error);
    // True when the user chose Quit.
    bool showCloseNotice();

  private:
    AlertPresenter& presenter_;
    std::function<void()> openLoginItemsSettings_;
};

} // namespace vantorel
