#pragma once

// The Wayland window of the tests (tests/support/wayland/target-window; native, or on Xwayland
// when asked) as a process of its own in the runner's Wayland session: the app in front that
// scans are typed into.
//
//   WaylandTarget target;                                // or WaylandTarget(options)
//   ASSERT_TRUE(target.ready()) << target.failure();     // it has the keyboard focus
//   ... type into it ...
//   EXPECT_TRUE(target.waitForText("Hello\t1\n"));        // exactly what it received
//
// A test program that uses it depends on the wayland-target-window target. Every wait takes a
// `pump`, called about every 10 ms while nothing came (a test whose own Qt loop must turn). The
// window ends when the object goes.

#include "support/ChildProcess.h"
#include "support/WaylandSession.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::testing {

struct WaylandTargetOptions {
    std::string appId; // the Wayland app id (desktop-file id); Qt's default without
    std::string title = "Wayland target";
    std::filesystem::path keysFile;       // where each key press's arrival time goes (see keyTimes)
    std::vector<std::string> environment; // "NAME=VALUE" entries added to the session's
    bool onX = false;                     // a window on Xwayland instead of a native one
    // The session it opens in; the runner's Wayland session without.
    std::optional<WaylandSession> session;
    // Another program that speaks the window's protocol (the GTK one: gtkCommand()), instead of
    // wayland-target-window; it gets the title as "--title TITLE" and none of the other options.
    std::vector<std::string> command;
};

class WaylandTarget {
  public:
    using Pump = ChildProcess::Pump;

    using Options = WaylandTargetOptions;
    enum class Field { text, password };

    static std::filesystem::path executable();
    // The GTK 4 text field (tests/support/wayland/gtk-target.py) as Options::command, found
    // in the source folder `sources`.
    static std::vector<std::string> gtkCommand(const std::filesystem::path& sources);

    // Starts the window in the session and waits until the compositor gave it the keyboard.
    explicit WaylandTarget(Options options = {}, const Pump& pump = {});
    ~WaylandTarget();
    WaylandTarget(const WaylandTarget&) = delete;
    WaylandTarget& operator=(const WaylandTarget&) = delete;

    bool ready() const { return failure_.empty(); }
    // Why it is not ready, with what the window said on standard error.
    const std::string& failure() const { return failure_; }
    pid_t pid() const;

    // What each field holds, byte for byte; none when the window does not answer.
    std::optional<std::string> text(const Pump& pump = {});
    std::optional<std::string> password(const Pump& pump = {});
    // Waits until the field holds exactly `expected`; false (the last text stays in
    // lastText()) when it does not within the limit.
    bool waitForText(const std::string& expected, std::chrono::milliseconds limit = std::chrono::seconds(5),
                     Field field = Field::text, const Pump& pump = {});
    const std::string& lastText() const { return lastText_; }

    bool focus(Field field, const Pump& pump = {});
    bool clear(const Pump& pump = {});
    // Whether the window has the keyboard; activate() asks the compositor for it first.
    bool active(const Pump& pump = {});
    bool activate(const Pump& pump = {});

    // With Options::keysFile: the monotonic-clock times (nanoseconds) of the key presses that
    // reached the window so far, in order.
    std::vector<long long> keyTimes() const;

    // One command of the window's protocol, and its answer line.
    std::optional<std::string> request(const std::string& command, const Pump& pump = {},
                                       std::chrono::milliseconds limit = std::chrono::seconds(5));

  private:
    Options options_;
    std::optional<ChildProcess> process_;
    std::string failure_;
    std::string lastText_;
};

// The window's escaping ("\\", "\n", "\t", "\r", "\xHH") undone.
std::string unescapeTargetText(const std::string& escaped);

} // namespace vantorel::testing
