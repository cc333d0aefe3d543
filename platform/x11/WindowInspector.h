#pragma once

#include "platform/x11/AppIdentity.h"
#include "platform/x11/DesktopEntries.h"
#include "platform/x11/X11Connection.h"

#include <cstdint>
#include <optional>

namespace vantorel::x11 {

// Answers which application a window belongs to. Uses the connection it is given, from whichever
// thread owns that use.
class WindowInspector {
  public:
    WindowInspector(X11Connection& connection, DesktopEntries& entries);

    // The client window holding `window`: the nearest ancestor-or-self with WM_CLASS, WM_STATE or
    // _NET_WM_PID, else a client inside the top-level (a window manager's frame), else nothing.
    std::optional<xcb_window_t> clientWindow(xcb_window_t window);
    // The process that created the window: the X server's own answer (X-Resource) where it knows
    // it, else _NET_WM_PID; nothing below 1.
    std::optional<std::int32_t> pid(xcb_window_t window);
    // Nothing when the window's process is unknown.
    std::optional<AppIdentity> identify(xcb_window_t client);
    // The client window holding the keyboard focus.
    std::optional<xcb_window_t> focusedClient();
    // The application of some client window of that process.
    std::optional<AppIdentity> applicationWithPID(std::int32_t pid);

  private:
    bool isClient(xcb_window_t window);
    std::optional<xcb_window_t> clientBelow(xcb_window_t window, int depth);
    std::vector<xcb_window_t> children(xcb_window_t window, xcb_window_t* parent = nullptr);

    X11Connection& connection_;
    DesktopEntries& entries_;
    bool hasResourceExtension_ = false;
};

} // namespace vantorel::x11
