#pragma once

#include "app/runtime/AppSettings.h"
#include "core/base/TimeZone.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace vantorel {

class LoginService;
class ReceiverController;
class SoundPlayer;

// What the settings tabs do beyond reading and writing the controller's fields. Each left
// empty does nothing.
struct SettingsServices {
    // Registers or unregisters the login item, then brings the controller's state up to date
    // whether or not the system agreed.
    std::function<void(bool)> setLoginItemEnabled;
    std::function<void()> refreshLoginItemState;
    std::function<void()> openLoginItemsSettings;
    // Whether the app runs from a place it can open at login from; empty: it does.
    std::function<bool()> launchLocationIsNormal;
    // The accepted-scan sample of a sound style.
    std::function<void(SoundStyle)> playSample;
    std::function<void()> restartReceiver;
    // Shows the folder in the file manager; empty: the desktop's file manager.
    std::function<void(const std::filesystem::path&)> revealFolder;
    // The app's data folder, where the CSV log goes when no folder is chosen.
    std::filesystem::path supportDirectory;
    // Names this month's CSV file; empty: the system clock and zone.
    std::function<double()> now;
    std::function<TimeZone()> timeZone;

    // Everything wired to the live system and the controller.
    static SettingsServices live(ReceiverController& controller, std::shared_ptr<LoginService> loginService,
                                 std::shared_ptr<SoundPlayer> sound);
};

// The folder in the desktop's file manager with the folder itself selected, else opened.
void showFolderInFileManager(const std::filesystem::path& folder);

} // namespace vantorel
