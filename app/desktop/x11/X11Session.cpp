/*
 * Gives the controller one place to start and stop the desktop watchers: the frontmost tracker,
 * the layout observer, the trust monitor, the hot key and Qt's application state. Most calls go
 * straight to the piece concerned. Qt supplies what the x11 pieces leave open, namely repeating
 * timers through qtTimers() and a way onto the GUI thread through onGuiThread(). The constructor
 * calls none of the start functions, so watching begins when the controller asks for it.
 */
#include "app/desktop/x11/X11Session.h"

#include "app/desktop/x11/X11KeyboardLayouts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

namespace vantorel {
namespace {

class QtRepeatingTimer final : public x11::RepeatingTimer {
  public:
    // The second duration is the tolerance, which this timer ignores. It ticks only while the
    // thread that created it runs a Qt event loop.
    QtRepeatingTimer(std::chrono::milliseconds interval, std::chrono::milliseconds,
                     std::function<void()> tick) {
        timer_.setInterval(interval);
        // The connection has no receiver object, so it lasts until timer_ is destroyed, and the
        // tick with all it captured lives as long.
        QObject::connect(&timer_, &QTimer::timeout, std::move(tick));
        timer_.start();
    }
    void invalidate() override { timer_.stop(); }

  private:
    QTimer timer_;
};

x11::RepeatingTimerFactory qtTimers() {
    return [](std::chrono::milliseconds interval, std::chrono::milliseconds tolerance,
              std::function<void()> tick) {
        return std::make_unique<QtRepeatingTimer>(interval, tolerance, std::move(tick));
    };
}

} // namespace

void X11Session::onGuiThread(std::function<void()> task) {
    // Queued even when the caller is already on the GUI thread: the task runs later from the event
    // loop, never inside this call, and tasks keep the order they were posted in.
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

X11Session::X11Session(std::shared_ptr<x11::FrontmostTracker> frontmost,
                       std::shared_ptr<x11::KeyLayout> layout, std::shared_ptr<X11KeyboardLayouts> layouts,
                       std::function<void(bool)> setActivationPolicy,
                       std::unique_ptr<OwnKeyboardGrab> ownGrab)
    : frontmost_(std::move(frontmost)), layout_(std::move(layout)), layouts_(std::move(layouts)),
      setActivationPolicy_(std::move(setActivationPolicy)), accessibility_(qtTimers()), hotKey_(onGuiThread),
      ownGrab_(std::move(ownGrab)) {}

X11Session::~X11Session() {
    // The connections hang on the application object, which can outlive the session, so without
    // this a handler could still run after the session is gone.
    removeAppObservers();
}

void X11Session::startFrontmostTracker() {
    frontmost_->start();
}
void X11Session::stopFrontmostTracker() {
    frontmost_->stop();
}

void X11Session::startKeyLayoutObserving(std::function<void()> onChange) {
    // Captures the layouts by shared pointer instead of this, so the callback doesn't depend on
    // the session's lifetime.
    layout_->startObserving([layouts = layouts_, onChange = std::move(onChange)] {
        // The typing side takes over the new layout before anyone reads the controller's copy.
        layouts->layoutChanged();
        onChange();
    });
}
void X11Session::stopKeyLayoutObserving() {
    layout_->stopObserving();
}
x11::InputSourceInfo X11Session::currentInputSource() const {
    return layout_->inputSource();
}

void X11Session::setTrustChangeHandler(std::function<void(bool)> onChange) {
    accessibility_.setOnChange(std::move(onChange));
}
bool X11Session::readTrust() {
    const bool trusted = x11::AccessibilityMonitor::isProcessTrusted();
    // The monitor gets the same value that the caller sees, so both start from one reading.
    accessibility_.setIsTrusted(trusted);
    return trusted;
}
void X11Session::recheckTrust() {
    accessibility_.poll();
}
void X11Session::startTrustPolling() {
    accessibility_.scheduleTimer();
}
void X11Session::stopTrustPolling() {
    accessibility_.stop();
}

bool X11Session::registerHotKey(std::function<void()> action) {
    return hotKey_.registerHotKey(std::move(action));
}
void X11Session::setHotKeyAvailabilityHandler(std::function<void(bool)> onChange) {
    hotKey_.setOnAvailabilityChange(std::move(onChange));
}
void X11Session::unregisterHotKey() {
    hotKey_.unregister();
}

void X11Session::setActivationPolicy(bool regular) {
    // An empty function is allowed and makes this a no-op.
    if (setActivationPolicy_) {
        setActivationPolicy_(regular);
    }
}

bool X11Session::isAppActive() const {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void X11Session::observeAppBecameActive(std::function<void()> handler) {
    // Fires on changes of state only: an app that is already active when the handler is added
    // doesn't call it until it has been left and activated again.
    observers_.push_back(QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged,
                                          [handler = std::move(handler)](Qt::ApplicationState state) {
                                              if (state == Qt::ApplicationActive) {
                                                  handler();
                                              }
                                          }));
}

void X11Session::removeAppObservers() {
    for (const QMetaObject::Connection& connection : observers_) {
        QObject::disconnect(connection);
    }
    observers_.clear();
}

} // namespace vantorel
