/*
 * Keeps the identity of the application in front up to date and answers queries about the focused
 * application or a process. The Watcher has its own connection: its events lead to refresh(),
 * which finds the client window, identifies it and hands the result to setFrontmost(). frontmost()
 * and lastChange() read that stored result under lock_ without asking the server. The PID queries
 * go through a second connection, guarded by queryMutex_. start() creates the Watcher and stop()
 * destroys it.
 */
#include "platform/x11/FrontmostTracker.h"

#include "platform/x11/X11EventThread.h"

#include <cstring>

namespace vantorel::x11 {

// The observing connection and its thread. With a window manager it follows the root window's
// _NET_ACTIVE_WINDOW; without one it follows focus events of the root and of the focused window.
class FrontmostTracker::Watcher {
  public:
    explicit Watcher(FrontmostTracker& owner)
        : owner_(owner), connection_(owner.displayName_), inspector_(connection_, *owner.entries_) {
        // Without a server nothing counts as in front: an identity kept from an earlier start is
        // cleared, and no thread is created.
        if (!connection_.connected()) {
            owner_.setFrontmost(std::nullopt);
            return;
        }
        activeWindow_ = connection_.atom("_NET_ACTIVE_WINDOW");
        supportingCheck_ = connection_.atom("_NET_SUPPORTING_WM_CHECK");
        const std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_change_window_attributes(connection_.get(), connection_.root(), XCB_CW_EVENT_MASK, &rootEvents);
        // Events are selected before this first look, so a change in between is still reported.
        // Running it before the thread exists leaves the watch state to that thread afterwards.
        refresh();
        thread_ = std::make_unique<X11EventThread>(
            connection_, [this](const xcb_generic_event_t& event) { handle(event); });
    }

    ~Watcher() {
        // The thread goes first, because its callback uses the watch state and selections that are
        // undone next.
        thread_.reset();
        watch(XCB_WINDOW_NONE, 0);
        if (connection_.connected()) {
            const std::uint32_t none = 0;
            xcb_change_window_attributes(connection_.get(), connection_.root(), XCB_CW_EVENT_MASK, &none);
            xcb_flush(connection_.get());
        }
    }

  private:
    void handle(const xcb_generic_event_t& event) {
        // The top bit only marks events sent by another client with SendEvent; masking it leaves
        // the event type.
        switch (event.response_type & 0x7f) {
        case XCB_PROPERTY_NOTIFY: {
            const auto& property = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            if (property.window == connection_.root() &&
                (property.atom == activeWindow_ || property.atom == supportingCheck_)) {
                refresh();
            }
            break;
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT:
            // Under a window manager _NET_ACTIVE_WINDOW decides, so focus changes are ignored.
            if (!ewmh_) {
                refresh();
            }
            break;
        case XCB_DESTROY_NOTIFY:
            // The window manager's check window went away: it no longer runs.
            if (reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window == watched_) {
                // The selection died with the window. Forgetting the id keeps watch() from sending
                // a request for a window that no longer exists.
                watched_ = XCB_WINDOW_NONE;
                refresh();
            }
            break;
        default:
            break;
        }
    }

    // An EWMH window manager runs when the root's check window names itself and the manager
    // announces _NET_ACTIVE_WINDOW.
    std::optional<xcb_window_t> windowManagerCheck() {
        const std::optional<xcb_window_t> check =
            connection_.windowProperty(connection_.root(), supportingCheck_);
        // A manager that died can leave its root property behind; the window it names is then gone
        // or no longer names itself.
        if (!check || *check == XCB_WINDOW_NONE ||
            connection_.windowProperty(*check, supportingCheck_) != check) {
            return std::nullopt;
        }
        const auto supported = connection_.property(connection_.root(), connection_.atom("_NET_SUPPORTED"),
                                                    XCB_ATOM_ATOM, 1 << 16);
        // The property is an array of 32-bit atoms in raw bytes, hence memcpy rather than a cast.
        // A missing property ends the loop at once, and an incomplete last item is not read.
        for (std::size_t offset = 0; supported && offset + 4 <= supported->bytes.size(); offset += 4) {
            xcb_atom_t atom = XCB_ATOM_NONE;
            std::memcpy(&atom, supported->bytes.data() + offset, 4);
            if (atom == activeWindow_) {
                return check;
            }
        }
        return std::nullopt;
    }

    // Looks for the manager afresh each time, since one may have started or quit, and chooses the
    // source of the client window accordingly.
    void refresh() {
        const std::optional<xcb_window_t> check = windowManagerCheck();
        ewmh_ = check.has_value();
        std::optional<xcb_window_t> client;
        if (ewmh_) {
            // Watching the check window tells when the manager goes away.
            watch(*check, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
            const std::optional<xcb_window_t> active =
                connection_.windowProperty(connection_.root(), activeWindow_);
            // When the manager reports no active window, client stays empty and the frontmost
            // application becomes nullopt; the input focus is not used instead.
            if (active && *active != XCB_WINDOW_NONE) {
                client = active;
            }
        } else {
            client = inspector_.focusedClient();
            // Focus leaving a top-level whose parent is the root is reported only to that window.
            XcbReply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(
                connection_.get(), xcb_get_input_focus(connection_.get()), nullptr));
            // None and PointerRoot are special values, not windows. The root is left out because a
            // client has a single event mask per window: watching it here would replace the
            // constructor's mask and lose the property changes.
            const bool realWindow = focus && focus->focus != XCB_WINDOW_NONE &&
                                    focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT &&
                                    focus->focus != connection_.root();
            watch(realWindow ? focus->focus : xcb_window_t{XCB_WINDOW_NONE}, XCB_EVENT_MASK_FOCUS_CHANGE);
        }
        owner_.setFrontmost(client ? inspector_.identify(*client) : std::nullopt);
    }

    // Selects `events` on one window of another client, and stops watching the previous one.
    void watch(xcb_window_t window, std::uint32_t events) {
        // Every refresh() ends up here, so an unchanged target costs no request.
        if (window == watched_ && events == watchedEvents_) {
            return;
        }
        // Clearing the mask affects this client's selection only; other clients keep theirs on the
        // same window.
        if (watched_ != XCB_WINDOW_NONE && connection_.connected()) {
            const std::uint32_t none = 0;
            xcb_change_window_attributes(connection_.get(), watched_, XCB_CW_EVENT_MASK, &none);
        }
        watched_ = window;
        watchedEvents_ = events;
        if (window != XCB_WINDOW_NONE) {
            xcb_change_window_attributes(connection_.get(), window, XCB_CW_EVENT_MASK, &events);
        }
    }

    FrontmostTracker& owner_;
    // Declared before inspector_, which is constructed with it and must be destroyed before it.
    X11Connection connection_;
    WindowInspector inspector_;
    xcb_atom_t activeWindow_ = XCB_ATOM_NONE;
    xcb_atom_t supportingCheck_ = XCB_ATOM_NONE;
    // Whether the last refresh() found a window manager; handle() uses it to decide if focus
    // events matter.
    bool ewmh_ = false;
    xcb_window_t watched_ = XCB_WINDOW_NONE;
    std::uint32_t watchedEvents_ = 0;
    std::unique_ptr<X11EventThread> thread_;
};

FrontmostTracker::FrontmostTracker(const std::string& displayName, std::shared_ptr<DesktopEntries> entries)
    : displayName_(displayName), entries_(std::move(entries)), queries_(displayName),
      queryInspector_(queries_, *entries_) {}

FrontmostTracker::~FrontmostTracker() {
    // Ends the watcher while the members it writes to through its owner still exist.
    stop();
}

void FrontmostTracker::start() {
    // A second call changes nothing while a watcher exists, even one whose connection failed;
    // stop() has to come first to try again.
    if (!watcher_) {
        watcher_ = std::make_unique<Watcher>(*this);
    }
}

void FrontmostTracker::stop() {
    // The last identity and its time stay readable afterwards.
    watcher_.reset();
}

std::optional<AppIdentity> FrontmostTracker::frontmost() const {
    std::lock_guard lock(lock_);
    return frontmost_;
}

void FrontmostTracker::setFrontmost(std::optional<AppIdentity> identity) {
    std::lock_guard lock(lock_);
    // The time moves only when the identity differs, so a refresh that finds an equal one leaves
    // lastChange() as it was.
    if (identity != frontmost_) {
        changedAt_ = std::chrono::steady_clock::now();
    }
    frontmost_ = std::move(identity);
}

std::chrono::steady_clock::time_point FrontmostTracker::lastChange() const {
    std::lock_guard lock(lock_);
    return changedAt_;
}

std::optional<std::int32_t> FrontmostTracker::focusedApplicationPID() {
    // A mutex apart from lock_ lets frontmost() answer while a query here waits for the server.
    std::lock_guard lock(queryMutex_);
    const std::optional<xcb_window_t> client = queryInspector_.focusedClient();
    return client ? queryInspector_.pid(*client) : std::nullopt;
}

std::optional<AppIdentity> FrontmostTracker::application(std::int32_t pid) {
    std::lock_guard lock(queryMutex_);
    return queryInspector_.applicationWithPID(pid);
}

} // namespace vantorel::x11
