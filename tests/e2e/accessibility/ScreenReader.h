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

    // An item view as a reader finds it (an object with a table), and the counts it read.
    struct ItemView {
        std::string path;
        std::string role;
        std::string name;
        int rows = 0;
        int columns = 0;
        int children = 0;
    };
    // The questions about rows, columns, cells, children and the selection asked past an item
    // view's ends, and those the program answered with something.
    struct PastTheEnd {
        long asked = 0;
        std::vector<std::string> said; // each question with what came back
    };
    // Every item view of the program, shown or not, with its counts as of now. From the first
    // call on, changes of children the program tells of are counted.
    std::vector<ItemView> itemViews();
    // Asks each question one past the last row, column, cell and child, and at -1, by the counts
    // in `view`, which may be older than the view's.
    PastTheEnd askPastTheEnd(const ItemView& view);
    // The name of the cell at a row and column of `view`, and of a column's header; empty when
    // there is none.
    std::string cellName(const ItemView& view, int row, int column);
    std::string columnHeaderName(const ItemView& view, int column);
    // Presses as press() does, without waiting for the answer: a press that opens a modal dialog
    // is answered once the dialog closes.
    bool pressWithoutWaiting(const std::string& role, const std::string& name);
    // Adds a row to the view's selection.
    bool selectRow(const ItemView& view, int row);
    // Sets the text of the first shown editable text; false when none took it.
    bool setEditableText(const std::string& text);
    // How often the program told that an object's children changed, since itemViews() was
    // first asked.
    long childrenChanges(const std::string& path) const;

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
