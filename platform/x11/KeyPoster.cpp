#include "platform/x11/KeyPoster.h"

#include "platform/x11/KeySymbols.h"
#include "platform/x11/KeyboardGrabCheck.h"
#include "platform/x11/XcbXkb.h"

#include "core/base/Unicode.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <utility>

namespace vantorel::x11 {
namespace {

std::optional<xkb_keycode_t> modifierKey(const CoreKeyboard& keyboard, const char* name, xkb_keysym_t left,
                                         xkb_keysym_t right) {
    if (auto key = keyboard.keyByName(name); key && keyboard.keysym(*key, 0, false) == left) {
        return key;
    }
    for (xkb_keycode_t key = keyboard.minKeyCode(); key <= keyboard.maxKeyCode(); ++key) {
        const xkb_keysym_t keysym = keyboard.keysym(key, 0, false);
        if (keysym == left || keysym == right) {
            return key;
        }
    }
    return std::nullopt;
}

// Keys bound to a modifier must not become spare keys even when they have no symbols.
std::set<xkb_keycode_t> modifierMapKeys(X11Connection& connection) {
    std::set<xkb_keycode_t> keys;
    XcbReply<xcb_get_modifier_mapping_reply_t> reply(xcb_get_modifier_mapping_reply(
        connection.get(), xcb_get_modifier_mapping(connection.get()), nullptr));
    if (reply) {
        const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
        const int count = xcb_get_modifier_mapping_keycodes_length(reply.get());
        keys.insert(codes, codes + count);
    }
    return keys;
}

} // namespace

KeyPoster::KeyPoster(const std::string& displayName) : connection_(displayName) {
    connection_.selectXkbEvents(XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY);
}

KeyPoster::~KeyPoster() {
    finishRun();
}

bool KeyPoster::prepare() {
    if (!connection_.connected()) {
        return false;
    }
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_.get())) {
        XcbReply<xcb_generic_event_t> event(raw);
        if ((event->response_type & 0x7f) != connection_.xkbEventBase()) {
            continue;
        }
        const auto& map = reinterpret_cast<const xcb_xkb_map_notify_event_t&>(*event);
        if (map.xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY) {
            // A new layout, or only the core keyboard following another device (our XTest
            // presses after the user's typing): the reload sees which spare keys are still ours.
            keyboardStale_ = true;
        } else if (map.xkbType == XCB_XKB_MAP_NOTIFY &&
                   !mapChangeTouchesOnly(map, [this](unsigned key) { return isSpare(key); })) {
            keyboardStale_ = true;
        }
    }
    if (keyboardStale_) {
        reloadKeyboard();
    }
    return keyboard_.has_value() && connection_.connected();
}

void KeyPoster::reloadKeyboard() {
    keyboardStale_ = false;
    keyboard_ = CoreKeyboard::read(connection_);
    if (!keyboard_) {
        return;
    }
    shiftKey_ = modifierKey(*keyboard_, "LFSH", XKB_KEY_Shift_L, XKB_KEY_Shift_R);
    controlKey_ = modifierKey(*keyboard_, "LCTL", XKB_KEY_Control_L, XKB_KEY_Control_R);
    const xkb_mod_index_t lock = xkb_keymap_mod_get_index(keyboard_->keymap(), XKB_MOD_NAME_CAPS);
    lockMask_ = lock == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t{1} << lock;

    // Spare keys: ours from before that are blank or still hold what we put there, then every
    // other key without symbols, highest first (the least likely to exist on a real keyboard).
    const std::set<xkb_keycode_t> modifierKeys = modifierMapKeys(connection_);
    std::vector<SpareKey> spares;
    for (SpareKey spare : spares_) {
        if (keyboard_->isBlank(spare.key)) {
            spare.keysym = XKB_KEY_NoSymbol;
            spares.push_back(spare);
        } else if (spare.keysym != XKB_KEY_NoSymbol &&
                   keyboard_->keysym(spare.key, 0, false) == spare.keysym) {
            spares.push_back(spare);
        }
    }
    for (xkb_keycode_t key = keyboard_->maxKeyCode(); key >= keyboard_->minKeyCode() && key > 0; --key) {
        const bool known =
            std::any_of(spares.begin(), spares.end(), [key](const SpareKey& s) { return s.key == key; });
        if (!known && keyboard_->isBlank(key) && !modifierKeys.contains(key)) {
            spares.push_back(SpareKey{key, XKB_KEY_NoSymbol, {}});
        }
    }
    spares_ = std::move(spares);
}

bool KeyPoster::isSpare(xkb_keycode_t key) const {
    return std::any_of(spares_.begin(), spares_.end(),
                       [key](const SpareKey& spare) { return spare.key == key; });
}

std::optional<XkbLocks> KeyPoster::readLocks() {
    XcbReply<xcb_xkb_get_state_reply_t> reply(xcb_xkb_get_state_reply(
        connection_.get(), xcb_xkb_get_state(connection_.get(), XCB_XKB_ID_USE_CORE_KBD), nullptr));
    if (!reply) {
        return std::nullopt;
    }
    return XkbLocks{reply->latchedMods, reply->lockedMods, reply->baseGroup, reply->latchedGroup,
                    reply->lockedGroup};
}

bool KeyPoster::press(xkb_keycode_t key, std::optional<xkb_keycode_t> modifier) {
    xcb_connection_t* xcb = connection_.get();
    auto fake = [xcb](std::uint8_t type, xkb_keycode_t code) {
        xcb_test_fake_input(xcb, type, static_cast<std::uint8_t>(code), XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0,
                            0, 0);
    };
    // The test that went with the last press is the newest there is, unless time passed since
    // (a pause between keys, a remap, the start of a run): then one goes first.
    const Clock::time_point now = Clock::now();
    if (!grabTestedAt_ || now - *grabTestedAt_ > grabTestLife) {
        const std::optional<bool> before = KeyboardGrabCheck(xcb, connection_.root()).othersHoldKeyboard();
        if (!before) {
            return false;
        }
        lastPressFoundGrab_ = *before ? 1 : 0;
    }
    if (!runStartedAt_) {
        runStartedAt_ = now;
    }
    if (lastPressFoundGrab_ == 1) {
        grabTestedAt_.reset();
        return false;
    }
    if (heldKeys_) {
        const int held[] = {static_cast<int>(key), static_cast<int>(modifier.value_or(key))};
        heldKeys_->holding(held);
    }
    if (modifier) {
        fake(XCB_KEY_PRESS, *modifier);
    }
    fake(XCB_KEY_PRESS, key);
    fake(XCB_KEY_RELEASE, key);
    if (modifier) {
        fake(XCB_KEY_RELEASE, *modifier);
    }
    // Handled right after the events, with no other client's request between: a grab it finds
    // was there when they came. Its answer also proves that the server handled them.
    const std::optional<bool> after = KeyboardGrabCheck(xcb, connection_.root()).othersHoldKeyboard();
    if (heldKeys_ && after) {
        heldKeys_->released();
    }
    if (!after) {
        grabTestedAt_.reset();
        return false;
    }
    grabTestedAt_ = Clock::now();
    lastPressFoundGrab_ = *after ? 1 : 0;
    return !*after;
}

std::optional<bool> KeyPoster::othersHeldKeyboardAtLastPress() const {
    const int found = lastPressFoundGrab_;
    return found < 0 ? std::nullopt : std::optional(found == 1);
}

bool KeyPoster::postCharacter(std::string_view text, std::optional<KeyStroke> stroke) {
    if (!prepare()) {
        return false;
    }
    const std::optional<XkbLocks> locks = readLocks();
    if (!locks) {
        return false;
    }
    const std::u32string scalars = unicode::toScalars(text);
    if (stroke && scalars.size() == 1 && stroke->keyCode >= keyboard_->minKeyCode() &&
        stroke->keyCode <= keyboard_->maxKeyCode()) {
        for (const bool shift : {stroke->shift, !stroke->shift}) {
            if (xkb_keysym_to_utf32(keyboard_->keysym(stroke->keyCode, *locks, shift)) != scalars.front()) {
                continue;
            }
            if (shift && !shiftKey_) {
                break;
            }
            return press(stroke->keyCode, shift ? shiftKey_ : std::nullopt);
        }
    }
    for (const char32_t scalar : scalars) {
        const std::optional<std::uint32_t> keysym = keysymForScalar(scalar);
        if (!keysym || !typeOnSpareKey(*keysym, *locks)) {
            return false;
        }
    }
    return true;
}

bool KeyPoster::postKey(std::uint32_t keysym) {
    if (!prepare()) {
        return false;
    }
    const std::optional<XkbLocks> locks = readLocks();
    if (!locks) {
        return false;
    }
    for (const bool shift : {false, true}) {
        if (shift && !shiftKey_) {
            break;
        }
        for (xkb_keycode_t key = keyboard_->minKeyCode(); key <= keyboard_->maxKeyCode(); ++key) {
            if (keyboard_->keysym(key, *locks, shift) == keysym) {
                return press(key, shift ? shiftKey_ : std::nullopt);
            }
        }
    }
    return typeOnSpareKey(keysym, *locks);
}

bool KeyPoster::postPaste(std::optional<std::uint16_t> keyCode) {
    if (!prepare() || !controlKey_) {
        return false;
    }
    if (!keyCode) {
        const std::optional<XkbLocks> locks = readLocks();
        if (!locks) {
            return false;
        }
        const std::optional<xkb_keycode_t> key = keyboard_->pasteKey(keyboard_->effectiveLayout(*locks));
        if (!key) {
            return false;
        }
        keyCode = static_cast<std::uint16_t>(*key);
    }
    if (*keyCode < keyboard_->minKeyCode() || *keyCode > keyboard_->maxKeyCode()) {
        return false;
    }
    return press(*keyCode, controlKey_);
}

bool KeyPoster::typeOnSpareKey(xkb_keysym_t keysym, const XkbLocks& locks) {
    if (spares_.empty()) {
        return false;
    }
    // A cased letter goes on the key as lower and upper case, of the alphabetic type: Shift or
    // Caps Lock (not both) selects the upper case there.
    const xkb_keysym_t lower = xkb_keysym_to_lower(keysym);
    const xkb_keysym_t upper = xkb_keysym_to_upper(keysym);
    const bool cased = lower != upper;
    const bool capsLock = (locks.lockedMods & lockMask_) != 0;
    const bool shift = cased && ((keysym == upper) != capsLock);
    if (shift && !shiftKey_) {
        return false;
    }

    auto spare = std::find_if(spares_.begin(), spares_.end(), [&](const SpareKey& s) {
        return s.keysym != XKB_KEY_NoSymbol && (s.keysym == keysym || (cased && s.keysym == lower));
    });
    if (spare == spares_.end()) {
        // The key whose last press lies furthest back; blank keys were never pressed.
        spare = std::min_element(spares_.begin(), spares_.end(), [](const SpareKey& a, const SpareKey& b) {
            return a.pressedAt < b.pressedAt;
        });
        waitForSettle(*spare);
        // An Xlib client reads its keymap when it decodes its first key and only then asks to
        // hear of changes: a remap in between would stay unknown to it for good. A receiver
        // that woke up with this run's first key has had the settle time for that.
        if (runStartedAt_) {
            std::this_thread::sleep_until(*runStartedAt_ + settleDelay);
        }
        if (!remap(*spare, cased ? lower : keysym, cased ? upper : keysym)) {
            return false;
        }
    }
    spare->pressedAt = Clock::now();
    return press(spare->key, shift ? shiftKey_ : std::nullopt);
}

bool KeyPoster::remap(SpareKey& spare, xkb_keysym_t lower, xkb_keysym_t upper) {
    // Through XKB rather than the core request, so that the key type is ours to choose: the
    // server guesses the alphabetic type only for the letters of its legacy keysyms, and under
    // Caps Lock a cased letter on another type arrives upper-cased whatever Shift says.
    constexpr std::uint8_t oneLevel = 0;
    constexpr std::uint8_t alphabetic = 2;
    struct {
        xcb_xkb_key_sym_map_t map;
        xcb_keysym_t keysyms[2];
    } symbols{};
    const bool blank = lower == XKB_KEY_NoSymbol;
    const bool cased = lower != upper;
    const std::uint8_t type = cased ? alphabetic : oneLevel;
    std::fill(std::begin(symbols.map.kt_index), std::end(symbols.map.kt_index), type);
    symbols.map.groupInfo = blank ? 0 : 1;
    symbols.map.width = blank ? 0 : (cased ? 2 : 1);
    symbols.map.nSyms = symbols.map.width;
    symbols.keysyms[0] = lower;
    symbols.keysyms[1] = upper;
    xcb_xkb_set_map_values_t values{};
    values.syms = &symbols.map;
    const auto key = static_cast<xcb_keycode_t>(spare.key);
    const xcb_void_cookie_t cookie = xcb_xkb_set_map_aux_checked(
        connection_.get(), XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_MAP_PART_KEY_SYMS,
        XCB_XKB_SET_MAP_FLAGS_RECOMPUTE_ACTIONS, static_cast<xcb_keycode_t>(keyboard_->minKeyCode()),
        static_cast<xcb_keycode_t>(keyboard_->maxKeyCode()), 0, 0, key, 1, symbols.map.nSyms, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, &values);
    XcbReply<xcb_generic_error_t> error(xcb_request_check(connection_.get(), cookie));
    spare.keysym = lower;
    return !error && connection_.connected();
}

void KeyPoster::waitForSettle(const SpareKey& spare) {
    if (spare.keysym != XKB_KEY_NoSymbol) {
        std::this_thread::sleep_until(spare.pressedAt + settleDelay);
    }
}

bool KeyPoster::finishRun() {
    runStartedAt_.reset();
    grabTestedAt_.reset();
    lastPressFoundGrab_ = -1;
    if (!connection_.connected()) {
        return false;
    }
    bool restored = false;
    for (SpareKey& spare : spares_) {
        if (spare.keysym != XKB_KEY_NoSymbol) {
            waitForSettle(spare);
            remap(spare, XKB_KEY_NoSymbol, XKB_KEY_NoSymbol);
            spare.keysym = XKB_KEY_NoSymbol;
            restored = true;
        }
    }
    return !restored || connection_.sync();
}

} // namespace vantorel::x11
