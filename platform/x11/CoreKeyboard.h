#pragma once

#include "platform/x11/InputSourceInfo.h"
#include "platform/x11/X11Connection.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::x11 {

struct XkbContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct XkbKeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
struct XkbStateDeleter {
    void operator()(xkb_state* state) const { xkb_state_unref(state); }
};
using XkbContextPtr = std::unique_ptr<xkb_context, XkbContextDeleter>;
using XkbKeymapPtr = std::unique_ptr<xkb_keymap, XkbKeymapDeleter>;
using XkbStatePtr = std::unique_ptr<xkb_state, XkbStateDeleter>;

// Latched and locked modifiers and groups as the server reports them; keys held down are left out.
struct XkbLocks {
    xkb_mod_mask_t latchedMods = 0;
    xkb_mod_mask_t lockedMods = 0;
    std::int32_t baseGroup = 0;
    std::int32_t latchedGroup = 0;
    std::int32_t lockedGroup = 0;
};

// A snapshot of the core keyboard: its keymap, the current group and the layouts' names. Answers
// what a key types in any group with or without Shift and nothing else held. Not thread-safe.
class CoreKeyboard {
  public:
    // `layoutIDs` names the groups in order, as setxkbmap's layout list does.
    CoreKeyboard(XkbKeymapPtr keymap, xkb_layout_index_t currentLayout, std::vector<std::string> layoutIDs);

    // The keyboard as the server has it now; nullopt when XKB or the keymap cannot be read.
    static std::optional<CoreKeyboard> read(X11Connection& connection);

    xkb_keymap* keymap() const { return keymap_.get(); }
    xkb_layout_index_t currentLayout() const { return currentLayout_; }
    xkb_layout_index_t layoutCount() const;
    xkb_keycode_t minKeyCode() const;
    xkb_keycode_t maxKeyCode() const;

    // The keysym the key gives in `layout`, Shift held or not, with no lock active; groups a key
    // lacks wrap as the server wraps them.
    xkb_keysym_t keysym(xkb_keycode_t key, xkb_layout_index_t layout, bool shift) const;
    // What the key gives under the given latches and locks (Caps Lock, Num Lock, the group),
    // Shift held or not, as a client decodes it.
    xkb_keysym_t keysym(xkb_keycode_t key, const XkbLocks& locks, bool shift) const;
    xkb_layout_index_t effectiveLayout(const XkbLocks& locks) const;
    // The character of that keysym (0 when it has none, as for dead keys and function keys).
    char32_t character(xkb_keycode_t key, xkb_layout_index_t layout, bool shift) const;

    std::optional<xkb_keycode_t> keyByName(const char* name) const;
    // A numeric keypad key: by its XKB name or by a keypad keysym in any group and level.
    bool isKeypadKey(xkb_keycode_t key) const;
    // True when the key has no keysym at all.
    bool isBlank(xkb_keycode_t key) const;
    // Whether any keysym of the key, in any group and level, satisfies `test`.
    bool anyKeysym(xkb_keycode_t key, const std::function<bool(xkb_keysym_t)>& test) const;

    std::string layoutID(xkb_layout_index_t layout) const;
    InputSourceInfo inputSource(xkb_layout_index_t layout) const;
    bool isASCIICapable(xkb_layout_index_t layout) const;
    // The first key, in key code order, that types `character` without modifiers in `layout`.
    std::optional<xkb_keycode_t> keyTyping(char32_t character, xkb_layout_index_t layout) const;
    // The key to press with Control to paste in `layout`: the one typing "v" there, else in
    // another group (for non-Latin layouts), else the key at the V position ("AB04").
    std::optional<xkb_keycode_t> pasteKey(xkb_layout_index_t layout) const;

  private:
    XkbKeymapPtr keymap_;
    XkbStatePtr state_;
    xkb_mod_mask_t shiftMask_ = 0;
    xkb_layout_index_t currentLayout_ = 0;
    std::vector<std::string> layoutIDs_;
};

} // namespace vantorel::x11
