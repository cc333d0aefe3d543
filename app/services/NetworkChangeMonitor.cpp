/*
 * Funnels change notices from the monitor's callback and from start() into one handler call,
 * queued on this object's thread. The running flag and the handler are read only when that queued
 * call runs, so cancel() also silences updates already waiting.
 */
#include "app/services/NetworkChangeMonitor.h"

#include "core/base/Log.h"

#include <QMetaObject>

#include <system_error>

namespace vantorel {

NetworkChangeMonitor::NetworkChangeMonitor(QObject* parent) : QObject(parent), monitor_([this] { post(); }) {}

NetworkChangeMonitor::~NetworkChangeMonitor() {
    cancel();
}

void NetworkChangeMonitor::setUpdateHandler(std::function<void()> handler) {
    handler_ = std::move(handler);
}

void NetworkChangeMonitor::start() {
    if (running_) {
        return;
    }
    // Stays true when the monitor fails to start, so the update posted below still gets through;
    // another start() then does nothing until cancel() clears it.
    running_ = true;
    try {
        monitor_.start();
    } catch (const std::system_error& error) {
        static const Logger log("dev.uzuvazi.vidurido.mac", "network");
        log.error(std::string("network monitor failed to start: ") + error.what() + " (code " +
                  std::to_string(error.code().value()) + ")");
    }
    post();
}

void NetworkChangeMonitor::cancel() {
    running_ = false;
    monitor_.cancel();
}

void NetworkChangeMonitor::post() {
    // Queued on this object: dropped if it is gone, and checked again in case it was cancelled.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (running_ && handler_) {
                handler_();
            }
        },
        Qt::QueuedConnection);
}

} // namespace vantorel
