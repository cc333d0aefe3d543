/*
 * Takes a copy of the X server's core keyboard as an xkbcommon keymap and answers what a key types
 * and which key types a character. read() builds the object; later changes on the server don't
 * reach it. The lookups by layout or locks first overwrite the whole of state_ and then query it,
 * so no call depends on the one before. They do so even though they are const, so calls on one
 * object must not overlap between threads.
 */
#include "platform/x11/CoreKeyboard.h"

#include <xkbcommon/xkbcommon-x11.h>

namespace vantorel::x11 {
namespace {

// Empty parts are kept, since callers match lists by position: ",nodeadkeys" gives "" and
// "nodeadkeys", and an empty text gives one empty part.
std::vector<std::string> splitCommas(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto comma = text.find(',', start);
        // Without a further comma the length is still larger than what remains, and substr cuts it
        // at the end of the text.
        parts.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

// The layouts setxkbmap loaded, from the root window's _XKB_RULES_NAMES (rules, model, layout,
// variant, options): "de" with variant "nodeadkeys" becomes "de(nodeadkeys)".
std::vector<std::string> readLayoutIDs(X11Connection& connection) {
    const std::vector<std::string> names =
        connection.textListProperty(connection.root(), connection.atom("_XKB_RULES_NAMES"));
    if (names.size() < 3 || names[2].empty()) {
        return {};
    }
    std::vector<std::string> layouts = splitCommas(names[2]);
    const std::vector<std::string> variants =
        names.size() > 3 ? splitCommas(names[3]) : std::vector<std::string>{};
    // Variants belong to layouts by position, and their list may be shorter: "us,de" with
    // ",nodeadkeys" gives "us" and "de(nodeadkeys)".
    for (std::size_t index = 0; index < layouts.size(); ++index) {
        if (index < variants.size() && !variants[index].empty()) {
            layouts[index] += "(" + variants[index] + ")";
        }
    }
    return layouts;
}

bool isKeypadKeysym(xkb_keysym_t keysym) {
    return keysym >= XKB_KEY_KP_Space && keysym <= XKB_KEY_KP_Equal;
}

} // namespace

CoreKeyboard::CoreKeyboard(XkbKeymapPtr keymap, xkb_layout_index_t currentLayout,
                           std::vector<std::string> layoutIDs)
    : keymap_(std::move(keymap)), state_(xkb_state_new(keymap_.get())), currentLayout_(currentLayout),
      layoutIDs_(std::move(layoutIDs)) {
    const xkb_mod_index_t shift = xkb_keymap_mod_get_index(keymap_.get(), XKB_MOD_NAME_SHIFT);
    // An absent modifier has an index far beyond the mask's width, and shifting by it would be
    // undefined.
    if (shift != XKB_MOD_INVALID) {
        shiftMask_ = xkb_mod_mask_t{1} << shift;
    }
}

std::optional<CoreKeyboard> CoreKeyboard::read(X11Connection& connection) {
    // Reads no files and no environment: the keymap comes from the server. The keymap keeps
    // the context alive.
    const XkbContextPtr context(xkb_context_new(
        static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES)));
    // XKB has to be enabled on this connection before the device and keymap requests below, which
    // rely on the extension.
    if (!context || !connection.enableXkb()) {
        return std::nullopt;
    }
    xcb_connection_t* xcb = connection.get();
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(xcb);
    if (device < 0) {
        return std::nullopt;
    }
    XkbKeymapPtr keymap(
        xkb_x11_keymap_new_from_device(context.get(), xcb, device, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        return std::nullopt;
    }
    // Needed just to learn the current layout; lookups use the object's own state_. If it can't be
    // read, the first layout counts as current and the read still succeeds.
    XkbStatePtr state(xkb_x11_state_new_from_device(keymap.get(), xcb, device));
    const xkb_layout_index_t current =
        state ? xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE) : 0;
    return CoreKeyboard(std::move(keymap), current, readLayoutIDs(connection));
}

xkb_layout_index_t CoreKeyboard::layoutCount() const {
    return xkb_keymap_num_layouts(keymap_.get());
}

xkb_keycode_t CoreKeyboard::minKeyCode() const {
    return xkb_keymap_min_keycode(keymap_.get());
}

xkb_keycode_t CoreKeyboard::maxKeyCode() const {
    return xkb_keymap_max_keycode(keymap_.get());
}

xkb_keysym_t CoreKeyboard::keysym(xkb_keycode_t key, xkb_layout_index_t layout, bool shift) const {
    // Latched and locked modifiers are cleared, so the answer doesn't depend on Caps Lock or Num
    // Lock. The layout goes in as the locked group, with the other two groups 0.
    xkb_state_update_mask(state_.get(), shift ? shiftMask_ : 0, 0, 0, 0, 0, layout);
    return xkb_state_key_get_one_sym(state_.get(), key);
}

xkb_keysym_t CoreKeyboard::keysym(xkb_keycode_t key, const XkbLocks& locks, bool shift) const {
    // Here the given latches and locks count: with Caps Lock among the locked modifiers, an
    // ordinary letter key gives its capital without shift.
    xkb_state_update_mask(state_.get(), shift ? shiftMask_ : 0, locks.latchedMods, locks.lockedMods,
                          locks.baseGroup, locks.latchedGroup, locks.lockedGroup);
    return xkb_state_key_get_one_sym(state_.get(), key);
}

xkb_layout_index_t CoreKeyboard::effectiveLayout(const XkbLocks& locks) const {
    // xkbcommon adds the three groups and wraps the sum into the keymap's range: with two layouts,
    // base 0, latched 1 and locked 1 make 2, which becomes layout 0.
    xkb_state_update_mask(state_.get(), 0, locks.latchedMods, locks.lockedMods, locks.baseGroup,
                          locks.latchedGroup, locks.lockedGroup);
    return xkb_state_serialize_layout(state_.get(), XKB_STATE_LAYOUT_EFFECTIVE);
}

char32_t CoreKeyboard::character(xkb_keycode_t key, xkb_layout_index_t layout, bool shift) const {
    // A keysym that stands for no character, such as Shift_L, gives 0.
    return xkb_keysym_to_utf32(keysym(key, layout, shift));
}

std::optional<xkb_keycode_t> CoreKeyboard::keyByName(const char* name) const {
    const xkb_keycode_t key = xkb_keymap_key_by_name(keymap_.get(), name);
    if (key == XKB_KEYCODE_INVALID) {
        return std::nullopt;
    }
    return key;
}

bool CoreKeyboard::isKeypadKey(xkb_keycode_t key) const {
    // The key's name decides first, so a key named "KP7" counts whatever its layouts type. Other
    // keys count once a keypad keysym turns up on any of their levels.
    if (const char* name = xkb_keymap_key_get_name(keymap_.get(), key);
        name && name[0] == 'K' && name[1] == 'P') {
        return true;
    }
    return anyKeysym(key, isKeypadKeysym);
}

bool CoreKeyboard::isBlank(xkb_keycode_t key) const {
    // The test accepts whatever it is given, so a single keysym on any layout or level makes the
    // key not blank.
    return !anyKeysym(key, [](xkb_keysym_t) { return true; });
}

bool CoreKeyboard::anyKeysym(xkb_keycode_t key, const std::function<bool(xkb_keysym_t)>& test) const {
    // The key's own number of layouts, which can be smaller than the keymap's. A key with none
    // skips the loop and gives false.
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap_.get(), key);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_.get(), key, layout);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap_.get(), key, layout, level, &syms);
            for (int index = 0; index < count; ++index) {
                if (test(syms[index])) {
                    return true;
                }
            }
        }
    }
    return false;
}

std::string CoreKeyboard::layoutID(xkb_layout_index_t layout) const {
    return layout < layoutIDs_.size() ? layoutIDs_[layout] : std::string();
}

InputSourceInfo CoreKeyboard::inputSource(xkb_layout_index_t layout) const {
    InputSourceInfo info;
    info.id = layoutID(layout);
    const char* name = xkb_keymap_layout_get_name(keymap_.get(), layout);
    // An unnamed layout shows its id, which is itself empty when the root window's property named
    // no such layout.
    info.name = name && *name ? std::string(name) : info.id;
    info.isASCIICapable = isASCIICapable(layout);
    return info;
}

bool CoreKeyboard::isASCIICapable(xkb_layout_index_t layout) const {
    // One bit for each letter a to z: 'a' sets bit 0, 'c' bit 2, and all 26 make 0x3FFFFFF. The
    // loop ends early once they are complete.
    constexpr std::uint32_t allLetters = (std::uint32_t{1} << 26) - 1;
    std::uint32_t letters = 0;
    for (xkb_keycode_t key = minKeyCode(); key <= maxKeyCode() && letters != allLetters; ++key) {
        const char32_t typed = character(key, layout, false);
        if (typed >= U'a' && typed <= U'z') {
            letters |= std::uint32_t{1} << (typed - U'a');
        }
    }
    return letters == allLetters;
}

std::optional<xkb_keycode_t> CoreKeyboard::keyTyping(char32_t character, xkb_layout_index_t layout) const {
    // Goes by ascending key code, so the lowest wins when several keys type the character. Only
    // the level without shift is tried: a 'V' that needs shift is not found.
    for (xkb_keycode_t key = minKeyCode(); key <= maxKeyCode(); ++key) {
        if (this->character(key, layout, false) == character) {
            return key;
        }
    }
    return std::nullopt;
}

std::optional<xkb_keycode_t> CoreKeyboard::pasteKey(xkb_layout_index_t layout) const {
    std::optional<xkb_keycode_t> key = keyTyping(U'v', layout);
    // The layout asked for goes first, then the others in order until one has a 'v': with "ru,us"
    // and layout 0, the key comes from layout 1. The result doesn't tell which layout it was.
    for (xkb_layout_index_t other = 0; !key && other < layoutCount(); ++other) {
        if (other != layout) {
            key = keyTyping(U'v', other);
        }
    }
    // With no 'v' in any layout, the key is taken by its position name, the place of V on a US
    // keyboard; absent only if the keymap lacks that name too.
    return key ? key : keyByName("AB04");
}

} // namespace vantorel::x11
