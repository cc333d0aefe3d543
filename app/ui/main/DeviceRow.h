#pragma once

#include "protocol/pairing/TrustedDevice.h"

#include <QWidget>

class QAction;
class QLabel;
class QToolButton;

namespace vantorel {

class Switch;

// One paired phone on the devices page: its label, whether it is connected or when it was last
// seen, the enable switch and "Remove…" in a menu and the context menu. The switch shows the
// stored value; the page decides what a flip and a removal do.
class DeviceRow final : public QWidget {
    Q_OBJECT

  public:
    DeviceRow(TrustedDevice device, bool isConnected, double now, QWidget* parent = nullptr);

    const TrustedDevice& device() const { return device_; }
    QString labelText() const;
    QString statusText() const;
    Switch* enableSwitch() const { return switch_; }
    QToolButton* moreButton() const { return more_; }
    QAction* removeAction() const { return remove_; }
    // The switch back on the stored value, e.g. after a change that could not be saved.
    void showStoredValue();
    // "Last seen" as of `now`: the page left open goes on telling how long ago.
    void showStatusAt(double now);

  signals:
    void enableToggled(bool enabled);
    void removeRequested();

  private:
    TrustedDevice device_;
    bool connected_;
    QLabel* label_;
    QWidget* texts_;
    QLabel* status_;
    Switch* switch_;
    QToolButton* more_;
    QAction* remove_;
};

} // namespace vantorel
