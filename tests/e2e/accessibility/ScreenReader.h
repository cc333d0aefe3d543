#pragma once

// A client of the desktop's accessibility bus (AT-SPI) that reads a program's windows as a screen
// reader does, on a thread of its own while the test drives the program: it asks the registry
// for every event, so the program's toolkit tells everything; it reads each event's object as the
// event comes (role, name, states, parent, children); and it walks the whole tree over and over,
// asking for children by number as a reader does after counting them, the one past the last
// included (a count read a moment earlier may be one too high by now). It also presses buttons
// and menu items, as a reader's user does. The program's toolkit must be on the bus (Qt:
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1). A QCoreApplication must exist.

#include <sys/types.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

class QThread;

namespace vantorel::testing {

class ScreenReader {
  public:
    struct Tally {
        long reads = 0;  // calls the program answered
        long events = 0; // events of the program read
        long walks = 0;  // whole walks of its tree
        // Set when the program stopped answering: what was asked of it then.
        std::string lost;
    };

    // A walking reader reads every event's object and walks the whole tree over and over; a
    // listening one only reads, as each event comes, what a reader speaks of it (see heard()).
    enum class Reading { walking, listening };

    explicit ScreenReader(pid_t pid, Reading reading = Reading::walking);
    // Stops reading.
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    Tally tally() const;
    // Every name read so far.
    std::set<std::string> namesRead() const;
    // Presses (first action) the first shown object of that role and name, else the first one not
    // shown (a closed menu's item); false when none answered.
    bool press(const std::string& role, const std::string& name);

    // What a listening reader heard: an object that took the keyboard focus, read with the
    // objects above it up to the application, as a reader does to find its window; or one that
    // came on screen (showing).
    struct Object {
        std::string path;
        std::string role; // as AT-SPI names it: "push button", "frame", "alert", "notification", ...
        std::string name;
        std::string description;
        bool active = false;
        bool showing = false;
    };
    struct Heard {
        enum class Event { focus, shown };
        Event event = Event::focus;
        Object object;
        std::vector<Object> ancestors; // of a focus: its parent first, the application left out
    };
    // Everything heard since the last call, oldest first.
    std::vector<Heard> takeHeard();

    class Worker;

  private:
    std::unique_ptr<QThread> thread_;
    Worker* worker_ = nullptr; // lives on thread_
};

} // namespace vantorel::testing
