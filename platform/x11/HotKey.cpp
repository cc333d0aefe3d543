#include "platform/x11/HotKey.h"

#include "platform/x11/CoreKeyboard.h"
#include "platform/x11/X11EventThread.h"
#include "platform/x11/XcbXkb.h"

#include "core/base/KeyCombination.h"

#include <algorithm>
#include <optional>
#include <string>

namespace vantorel::x11 {
namespace {

struct ModifierMasks {
    std::uint16_t alt = XCB_MOD_MASK_1;
    std::uint16_t super = XCB_MOD_MASK_4;
    std::uint16_t numLock = XCB_MOD_MASK_2;
    std::uint16_t level3 = XCB_MOD_MASK_5;
};

// Which of Mod1 to Mod5 carry Alt, Super, Num Lock and the level-3 shift, from the modifier map.
ModifierMasks readModifierMasks(X11Connection& connection, const CoreKeyboard& keyboard) {
    ModifierMasks masks;
    XcbReply<xcb_get_modifier_mapping_reply_t> reply(xcb_get_modifier_mapping_reply(
        connection.get(), xcb_get_modifier_mapping(connection.get()), nullptr));
    if (!reply) {
        return masks;
    }
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    bool found[4] = {};
    for (int modifier = 3; modifier < 8; ++modifier) {
        const auto mask = static_cast<std::uint16_t>(1u << modifier);
        for (int slot = 0; slot < perModifier; ++slot) {
            const xcb_keycode_t key = codes[modifier * perModifier + slot];
            if (key == 0) {
                continue;
            }
            auto claim = [&](std::uint16_t& target, bool& seen, std::initializer_list<xkb_keysym_t> keysyms) {
                const auto wanted = [&](xkb_keysym_t keysym) {
                    return std::find(keysyms.begin(), keysyms.end(), keysym) != keysyms.end();
                };
                if (!seen && keyboard.anyKeysym(key, wanted)) {
                    target = mask;
                    seen = true;
                }
            };
            claim(masks.alt, found[0], {XKB_KEY_Alt_L, XKB_KEY_Alt_R, XKB_KEY_Meta_L, XKB_KEY_Meta_R});
            claim(masks.super, found[1], {XKB_KEY_Super_L, XKB_KEY_Super_R});
            claim(masks.numLock, found[2], {XKB_KEY_Num_Lock});
            claim(masks.level3, found[3], {XKB_KEY_ISO_Level3_Shift, XKB_KEY_Mode_switch});
        }
    }
    return masks;
}

// Where the combination sits on the keyboard: the P key and every modifier set it is grabbed with.
struct Binding {
    xcb_keycode_t key = 0;
    std::uint16_t base = 0;
    std::vector<std::uint16_t> variants;

    friend bool operator==(const Binding&, const Binding&) = default;
};

// The binding as the server's keymap and modifier map have it now; nullopt when the keymap cannot
// be read or has no P key.
std::optional<Binding> readBinding(X11Connection& connection) {
    std::optional<CoreKeyboard> keyboard = CoreKeyboard::read(connection);
    if (!keyboard) {
        return std::nullopt;
    }
    // The P key by its position, whatever the layout.
    std::optional<xkb_keycode_t> key = keyboard->keyByName("AD10");
    if (!key) {
        key = keyboard->keyTyping(U'p', 0);
    }
    if (!key) {
        return std::nullopt;
    }
    Binding binding;
    binding.key = static_cast<xcb_keycode_t>(*key);
    const ModifierMasks masks = readModifierMasks(connection, *keyboard);
    binding.base = XCB_MOD_MASK_CONTROL | masks.alt | masks.super;
    const std::uint16_t optional[] = {XCB_MOD_MASK_LOCK, masks.numLock, masks.level3};
    for (unsigned subset = 0; subset < 8; ++subset) {
        std::uint16_t modifiers = binding.base;
        for (unsigned bit = 0; bit < 3; ++bit) {
            if ((subset & (1u << bit)) != 0) {
                modifiers |= optional[bit];
            }
        }
        if (std::find(binding.variants.begin(), binding.variants.end(), modifiers) ==
            binding.variants.end()) {
            binding.variants.push_back(modifiers);
        }
    }
    return binding;
}

} // namespace

// The connection whose passive grabs receive the presses, with its event thread. Until listen()
// the GUI thread sets it up; from then on the binding and the grabs belong to the event thread.
class HotKey::Listener {
  public:
    Listener(HotKey& owner, std::uint64_t generation)
        : owner_(owner), generation_(generation), connection_(owner.displayName_) {}

    ~Listener() {
        thread_.reset();
        ungrab();
    }

    bool connected() const { return connection_.connected(); }
    int errorCode() const { return connection_.errorCode(); }

    // Watches the keyboard mapping and reads the binding; false when the keymap cannot be read.
    bool start() {
        // Selected before the keymap is read, so a change in between is not missed.
        connection_.selectXkbEvents(XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY);
        std::optional<Binding> binding = readBinding(connection_);
        if (!binding) {
            return false;
        }
        binding_ = std::move(*binding);
        // Holding the combination then sends presses without releases, so it toggles once.
        xcb_xkb_per_client_flags(connection_.get(), XCB_XKB_ID_USE_CORE_KBD,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0);
        return true;
    }

    // Grabs every variant; on the first refusal releases the ones it got and answers the error code.
    int grab() {
        std::vector<xcb_void_cookie_t> cookies;
        for (std::uint16_t modifiers : binding_.variants) {
            cookies.push_back(xcb_grab_key_checked(connection_.get(), 1, connection_.root(), modifiers,
                                                   binding_.key, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        int status = 0;
        for (std::size_t index = 0; index < cookies.size(); ++index) {
            XcbReply<xcb_generic_error_t> error(xcb_request_check(connection_.get(), cookies[index]));
            if (error && status == 0) {
                status = error->error_code;
            } else if (!error) {
                grabbed_.push_back(binding_.variants[index]);
            }
        }
        if (!connection_.connected() && status == 0) {
            status = -connection_.errorCode();
        }
        if (status != 0) {
            ungrab();
        }
        return status;
    }

    void listen() {
        thread_ = std::make_unique<X11EventThread>(
            connection_, [this](const xcb_generic_event_t& event) { handle(event); }, [this] { remap(); });
    }

  private:
    void ungrab() {
        for (std::uint16_t modifiers : grabbed_) {
            xcb_ungrab_key(connection_.get(), binding_.key, connection_.root(), modifiers);
        }
        if (!grabbed_.empty()) {
            connection_.sync();
        }
        grabbed_.clear();
    }

    void handle(const xcb_generic_event_t& event) {
        const auto type = event.response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY || (connection_.enableXkb() && type == connection_.xkbEventBase())) {
            thread_->setDeadline(X11EventThread::Clock::now() + remapDebounce);
            return;
        }
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) {
            return;
        }
        const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
        if (key.detail != binding_.key) {
            return;
        }
        if (type == XCB_KEY_RELEASE) {
            down_ = false;
            return;
        }
        if ((key.state & binding_.base) != binding_.base || down_) {
            return;
        }
        down_ = true;
        owner_.mainThread_([weak = std::weak_ptr<int>(owner_.lifetime_), owner = &owner_] {
            if (weak.lock() && owner->action_) {
                owner->action_();
            }
        });
    }

    // After mapping changes: where the binding moved, the old grabs go and new ones are made.
    // Most changes (a spare key remapped for typing) leave it where it was.
    void remap() {
        std::optional<Binding> binding = readBinding(connection_);
        if (!binding || *binding == binding_) {
            return;
        }
        ungrab();
        binding_ = std::move(*binding);
        down_ = false;
        const int status = grab();
        owner_.mainThread_(
            [weak = std::weak_ptr<int>(owner_.lifetime_), owner = &owner_, generation = generation_, status] {
                if (weak.lock()) {
                    owner->regrabbed(generation, status);
                }
            });
    }

    HotKey& owner_;
    const std::uint64_t generation_;
    X11Connection connection_;
    Binding binding_;
    std::vector<std::uint16_t> grabbed_;
    bool down_ = false;
    std::unique_ptr<X11EventThread> thread_;
};

HotKey::HotKey(Executor mainThread, Logger logger, const std::string& displayName)
    : mainThread_(std::move(mainThread)), logger_(std::move(logger)), displayName_(displayName) {}

HotKey::~HotKey() {
    unregister();
}

bool HotKey::registerHotKey(std::function<void()> action) {
    unregister();
    action_ = std::move(action);
    auto listener = std::make_unique<Listener>(*this, ++generation_);
    if (!listener->connected() || !listener->start()) {
        const int status = listener->connected() ? -1 : listener->errorCode();
        logger_.error("could not install the hot key handler: " + std::to_string(status));
        return false;
    }
    const int status = listener->grab();
    listener->listen();
    listener_ = std::move(listener);
    isRegistered_ = status == 0;
    if (!isRegistered_) {
        logger_.notice(pauseHotKey.text() + " is taken by another app: " + std::to_string(status));
    }
    return isRegistered_;
}

void HotKey::unregister() {
    listener_.reset();
    ++generation_;
    isRegistered_ = false;
}

void HotKey::regrabbed(std::uint64_t generation, int status) {
    if (generation != generation_) {
        return;
    }
    const bool grabbed = status == 0;
    if (grabbed) {
        logger_.notice(pauseHotKey.text() + " is grabbed again after a keyboard mapping change");
    } else {
        logger_.notice(pauseHotKey.text() +
                       " is taken by another app after a keyboard mapping change: " + std::to_string(status));
    }
    if (grabbed == isRegistered_) {
        return;
    }
    isRegistered_ = grabbed;
    if (onAvailabilityChange_) {
        onAvailabilityChange_(grabbed);
    }
}

} // namespace vantorel::x11
