#pragma once

// The settings tabs over a real controller whose desktop, clocks and stores are fakes, with
// every side effect of the tabs recorded in one list.

#include "app/ui/settings/SettingsServices.h"

#include "../../controller/controller/ControllerFixture.h"

#include <QApplication>

#include <string>
#include <vector>

namespace vantorel::testing {

class SettingsFixture : public ControllerFixture {
  protected:
    SettingsServices services() {
        SettingsServices services;
        services.setLoginItemEnabled = [this](bool on) {
            actions.push_back(on ? "login on" : "login off");
            on ? loginService->registerApp() : loginService->unregisterApp();
            controller().setLoginItemState(LoginItem::stateFor(loginService->status()));
        };
        services.refreshLoginItemState = [this] { actions.push_back("login refresh"); };
        services.openLoginItemsSettings = [this] { actions.push_back("open login items"); };
        services.launchLocationIsNormal = [this] { return normalLocation; };
        services.playSample = [this](SoundStyle style) {
            actions.push_back("play " + std::string(rawValue(style)));
        };
        services.restartReceiver = [this] { actions.push_back("restart"); };
        services.revealFolder = [this](const std::filesystem::path& folder) {
            actions.push_back("reveal " + folder.string());
        };
        services.supportDirectory = folder;
        services.now = [] { return 1'796'083'200.0; }; // 2026-12-01 00:00 UTC
        services.timeZone = [] { return TimeZone::fixedOffset(0); };
        return services;
    }

    // Settings as they stand, to compare against after one control wrote.
    AppSettings settingsWith(const std::function<void(AppSettings&)>& change) {
        AppSettings expected = controller().settings();
        change(expected);
        return expected;
    }

    std::vector<std::string> actions;
    bool normalLocation = true;
};

} // namespace vantorel::testing
