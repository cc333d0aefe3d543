/*
 * Builds the key map and input source from the server's keymap, on request or after XKB events.
 * The observer's event handler only sets a deadline; once it passes, a task handed to mainThread_
 * runs reloadObserved(), which rebuilds and reports a real difference. The event thread shares
 * blankKeys_ with the rebuild through mapLock_.
 */
#include "platform/x11/KeyLayout.h"

#include "platform/x11/X11EventThread.h"
#include "platform/x11/XcbXkb.h"

namespace vantorel::x11 {

// The observing side: a connection of its own whose XKB events arm the debounce deadline.
class KeyLayout::Observer {
  public:
    Observer(KeyLayout& owner, std::uint64_t observation)
        : owner_(owner), observation_(observation), connection_(owner.displayName_) {
        // Narrows state events to group changes, so pressing Shift or another modifier sets off no
        // reload.
        constexpr std::uint16_t groupParts = XCB_XKB_STATE_PART_GROUP_STATE | XCB_XKB_STATE_PART_GROUP_BASE |
                                             XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
        connection_.selectXkbEvents(XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY |
                                        XCB_XKB_EVENT_TYPE_STATE_NOTIFY | XCB_XKB_EVENT_TYPE_NAMES_NOTIFY,
                                    groupParts);
        thread_ = std::make_unique<X11EventThread>(
            connection_, [this](const xcb_generic_event_t& event) { handle(event); },
            [this] { owner_.mainThread_(reloadTask()); });
    }

  private:
    void handle(const xcb_generic_event_t& event) {
        // XKB events share one event code and tell their kind in xkbType; the mask strips the flag
        // of events sent by other clients.
        if (!connection_.enableXkb() || (event.response_type & 0x7f) != connection_.xkbEventBase()) {
            return;
        }
        const auto& any = reinterpret_cast<const xcb_xkb_map_notify_event_t&>(event);
        if (any.xkbType == XCB_XKB_MAP_NOTIFY &&
            mapChangeTouchesOnly(any, [this](unsigned key) { return owner_.isBlankKey(key); })) {
            return;
        }
        // Each event pushes the deadline back: events at 0, 40 and 90 ms lead to one reload at
        // about 190 ms.
        thread_->setDeadline(X11EventThread::Clock::now() + debounce);
    }

    std::function<void()> reloadTask() {
        // The task holds copies and never the observer, which may be gone when it runs; the owner
        // pointer is used only once the weak pointer proves it alive.
        return [weak = std::weak_ptr<int>(owner_.lifetime_), owner = &owner_, observation = observation_] {
            if (weak.lock() && owner->observation_ == observation) {
                owner->reloadObserved();
            }
        };
    }

    KeyLayout& owner_;
    std::uint64_t observation_;
    X11Connection connection_;
    std::unique_ptr<X11EventThread> thread_;
};

KeyLayout::KeyLayout(Executor mainThread, const std::string& displayName)
    : mainThread_(std::move(mainThread)), displayName_(displayName), connection_(displayName) {}

KeyLayout::~KeyLayout() {
    stopObserving();
}

KeyMap KeyLayout::currentMap() const {
    std::lock_guard lock(mapLock_);
    return currentMap_;
}

void KeyLayout::reload() {
    rebuild();
    if (onChange_) {
        onChange_();
    }
}

void KeyLayout::reloadObserved() {
    if (rebuild() && onChange_) {
        onChange_();
    }
}

bool KeyLayout::rebuild() {
    std::optional<CoreKeyboard> keyboard = CoreKeyboard::read(connection_);
    std::string identity;
    if (keyboard) {
        for (xkb_layout_index_t layout = 0; layout < keyboard->layoutCount(); ++layout) {
            identity += keyboard->layoutID(layout) + "=" + keyboard->inputSource(layout).name + ";";
        }
    }
    // The blank keys are taken when the layouts change, not at every reload, which may meet the
    // key poster's spare keys remapped.
    std::bitset<256> blank = blankKeys_;
    // An unreadable keymap gives an empty identity, which clears the blank keys, and the next good
    // read takes them anew.
    if (identity != layoutIdentity_) {
        blank.reset();
        if (keyboard) {
            for (xkb_keycode_t key = keyboard->minKeyCode();
                 key <= keyboard->maxKeyCode() && key < blank.size(); ++key) {
                blank[key] = keyboard->isBlank(key);
            }
        }
        layoutIdentity_ = identity;
    }
    KeyMap map = keyboard ? KeyMap::build(*keyboard, blank) : KeyMap::empty;
    InputSourceInfo source =
        keyboard ? keyboard->inputSource(keyboard->currentLayout()) : InputSourceInfo{"", "", true};
    bool changed = source != inputSource_;
    {
        // Locked only for the comparison and the swap, so currentMap() and isBlankKey() do not
        // wait for the server round trips above.
        std::lock_guard lock(mapLock_);
        changed = changed || map != currentMap_;
        currentMap_ = std::move(map);
        blankKeys_ = blank;
    }
    inputSource_ = std::move(source);
    return changed;
}

// The handler runs once before this returns, even when nothing changed.
void KeyLayout::startObserving(std::function<void()> onChange) {
    onChange_ = std::move(onChange);
    reload();
    observer_.reset();
    observer_ = std::make_unique<Observer>(*this, ++observation_);
}

void KeyLayout::stopObserving() {
    observer_.reset();
    // Reloads already queued now carry an outdated number and do nothing.
    ++observation_;
}

bool KeyLayout::isBlankKey(unsigned key) const {
    std::lock_guard lock(mapLock_);
    // A key code beyond the set counts as not blank, so its change is observed.
    return key < blankKeys_.size() && blankKeys_[key];
}

} // namespace vantorel::x11
