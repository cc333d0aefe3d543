#pragma once

#include "platform/x11/X11Connection.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace vantorel::x11 {

// Reads the events of one connection on a thread of its own and hands each to a handler on that
// thread. The handler may make requests on the connection; events they queue are read before the
// thread sleeps again. A deadline, armed from the handler, lets a component debounce.
class X11EventThread {
  public:
    using Clock = std::chrono::steady_clock;
    using EventHandler = std::function<void(const xcb_generic_event_t& event)>;

    X11EventThread(X11Connection& connection, EventHandler onEvent, std::function<void()> onDeadline = {});
    // Stops the thread and waits for it.
    ~X11EventThread();
    X11EventThread(const X11EventThread&) = delete;
    X11EventThread& operator=(const X11EventThread&) = delete;

    // Only from the handler or onDeadline: when the deadline passes, onDeadline runs once.
    void setDeadline(std::optional<Clock::time_point> deadline) { deadline_ = deadline; }

    // Another thread used the connection and may have queued events: look for them now.
    void wake();

  private:
    void run();

    X11Connection& connection_;
    EventHandler onEvent_;
    std::function<void()> onDeadline_;
    int wakeFd_ = -1;
    std::atomic<bool> stopping_{false};
    std::optional<Clock::time_point> deadline_;
    std::thread thread_;
};

} // namespace vantorel::x11
