#pragma once

#include "app/ui/settings/SettingsForm.h"
#include "app/ui/settings/SettingsServices.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantorel {

class ReceiverController;
class SettingsNote;
class StatusDot;

// How phones reach this computer: the receiver's state, the addresses, the port and names,
// and a restart.
class NetworkSettingsView final : public SettingsForm {
    Q_OBJECT

  public:
    NetworkSettingsView(ReceiverController& controller, SettingsServices services, QWidget* parent = nullptr);

    QLabel* statusLabel() const { return status_; }
    QColor statusColour() const;
    // One label per address, or the one placeholder line.
    QList<QLabel*> addressLabels() const;
    SettingsNote* noAddressNote() const { return noAddressNote_; }
    QLabel* portLabel() const { return port_; }
    QLabel* serviceNameLabel() const { return serviceName_; }
    QLabel* computerNameLabel() const { return computerName_; }
    QPushButton* restartButton() const { return restart_; }

  private:
    void render();

    ReceiverController& controller_;
    SettingsServices services_;
    QFormLayout* first_;
    StatusDot* dot_;
    QLabel* status_;
    QWidget* addresses_;
    QVBoxLayout* addressLines_;
    SettingsNote* noAddressNote_;
    QLabel* port_;
    QLabel* serviceName_;
    QLabel* computerName_;
    QPushButton* restart_;
};

} // namespace vantorel
