#pragma once

#include "app/runtime/Scheduler.h"
#include "app/ui/main/MainWindowServices.h"
#include "protocol/pairing/TrustedDevice.h"

#include <QWidget>

#include <optional>
#include <vector>

class QAbstractButton;
class QStackedWidget;
class QVBoxLayout;

namespace vantorel {

class DeviceRow;
class ReceiverController;

// The "Devices" page: every paired phone with its enable switch and removal, or an empty state
// that starts pairing. Turning a phone off keeps it paired.
class DevicesView final : public QWidget {
    Q_OBJECT

  public:
    DevicesView(ReceiverController& controller, const MainWindowServices& services,
                QWidget* parent = nullptr);

    bool showsEmptyState() const;
    const std::vector<DeviceRow*>& rows() const { return rows_; }
    QAbstractButton* emptyStatePairButton() const { return emptyPair_; }
    // The phone whose removal waits for the user's answer.
    const std::optional<TrustedDevice>& deviceToRemove() const { return deviceToRemove_; }

    // A row's switch: stores the value, then tells connected phones; a failed save is shown.
    void setDeviceEnabled(DeviceRow& row, bool enabled);
    // A row's "Remove…": asks, and removes only when the user confirms.
    void requestRemoval(const TrustedDevice& device);

  private:
    void render();
    QWidget* emptyState();
    double now() const;
    void followTheClock();

    ReceiverController& controller_;
    MainWindowServices services_;
    std::optional<TrustedDevice> deviceToRemove_;
    QStackedWidget* pages_;
    QWidget* list_;
    QVBoxLayout* rowsLayout_;
    QAbstractButton* emptyPair_ = nullptr;
    std::vector<DeviceRow*> rows_;
    std::vector<QWidget*> rowWidgets_;
    Scheduler::Task clockTick_;
};

} // namespace vantorel
