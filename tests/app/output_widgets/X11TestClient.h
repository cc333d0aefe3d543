#pragma once

#include <QPoint>
#include <QRect>

#include <chrono>
#include <cstdint>
#include <string>

// Xlib's names stay out of the tests: windows are plain X ids here.
struct _XDisplay;

namespace vantorel::testing {

// A second X client beside the app under test: it makes windows, gives them the input focus,
// plays the window manager's part for _NET_ACTIVE_WINDOW, and clicks through XTest.
class X11TestClient {
  public:
    using WindowId = unsigned long;

    X11TestClient();
    ~X11TestClient();
    X11TestClient(const X11TestClient&) = delete;
    X11TestClient& operator=(const X11TestClient&) = delete;

    // A plain mapped window that reports button presses.
    WindowId createWindow(const QRect& geometry);
    void focus(WindowId window);
    WindowId inputFocus();
    void setActiveWindow(WindowId window);
    WindowId activeWindow();

    // Moves the pointer there and clicks the first button, as a user would.
    void click(QPoint screenPoint);
    // Keeps the Qt event loop running meanwhile.
    bool waitForButtonPress(WindowId window, std::chrono::milliseconds timeout);

    bool overrideRedirect(WindowId window);
    // The WM_HINTS input field: false = the window asks never to get the focus.
    bool acceptsFocus(WindowId window);
    WindowId selectionOwner(const std::string& selection);

  private:
    unsigned long atom(const char* name);

    _XDisplay* display_ = nullptr;
};

} // namespace vantorel::testing
