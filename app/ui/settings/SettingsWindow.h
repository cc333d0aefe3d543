#pragma once

#include "app/controller/SettingsTab.h"
#include "app/ui/settings/SettingsServices.h"

#include <QTabWidget>

namespace vantorel {

class GeneralSettingsView;
class LogSettingsView;
class NetworkSettingsView;
class ReceiverController;

// The settings window: five tabs, the selected one being the controller's `settingsTab` both
// ways. No Save or Apply: every control writes through the controller at once.
class SettingsWindow final : public QTabWidget {
    Q_OBJECT

  public:
    SettingsWindow(ReceiverController& controller, SettingsServices services, QWidget* parent = nullptr);

    SettingsTab currentTab() const;
    QWidget* page(SettingsTab tab) const;
    GeneralSettingsView* generalView() const { return general_; }
    LogSettingsView* logView() const { return log_; }
    NetworkSettingsView* networkView() const { return network_; }

  private:
    void showTab(SettingsTab tab);
    void fitToCurrentTab();

    ReceiverController& controller_;
    GeneralSettingsView* general_;
    LogSettingsView* log_;
    NetworkSettingsView* network_;
};

} // namespace vantorel
