#pragma once

#include "platform/linux/NetlinkMonitor.h"

#include <QObject>

#include <functional>

namespace vantorel {

// Tells the GUI thread when the network may have changed, so it can read the addresses again.
// The kernel's notices arrive on the monitor's own thread and are only handed on; the first
// update comes right after start, as a path monitor's does.
class NetworkChangeMonitor : public QObject {
    Q_OBJECT

  public:
    explicit NetworkChangeMonitor(QObject* parent = nullptr);
    ~NetworkChangeMonitor() override;

    // Runs on the GUI thread for every update. Set it before start().
    virtual void setUpdateHandler(std::function<void()> handler);
    // A monitor whose socket cannot be opened logs it and delivers only the first update.
    virtual void start();
    // No update is delivered after this returns.
    virtual void cancel();

  private:
    void post();

    std::function<void()> handler_;
    NetlinkMonitor monitor_;
    bool running_ = false;
};

} // namespace vantorel
