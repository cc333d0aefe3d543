#pragma once

#include <optional>

class QWidget;

namespace vantorel {

// Whether a top-level window has its entry in the desktop's taskbar: the app's "Dock icon" on
// X11 (_NET_WM_STATE_SKIP_TASKBAR). Elsewhere nothing happens.
class TaskbarPresence {
  public:
    TaskbarPresence() = delete;

    // Before the window is mapped the state is written for the window manager to read; after
    // it, the window manager is asked, as the window-manager hints require.
    static void set(QWidget& window, bool shown);
    // What the window carries now; nothing off X11 or before the window exists.
    static std::optional<bool> shown(const QWidget& window);
};

} // namespace vantorel
