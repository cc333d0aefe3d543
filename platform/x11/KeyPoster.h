#pragma once

#include "platform/x11/CoreKeyboard.h"
#include "platform/x11/KeyStroke.h"
#include "platform/x11/X11Connection.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::x11 {

// Presses keys in the focused window through XTest, on a connection of its own; one thread
// (the output thread) uses it. Every post answers whether the server took the events, so a lost
// display is never reported as typed.
//
// A character the layout lacks is typed on a spare key (one without symbols) remapped to its
// keysym. Receivers read the new mapping only when they decode the key, so a spare key keeps its
// keysym for at least `settleDelay` after its press before it is remapped again or put back, and
// no key is remapped within `settleDelay` after the first press of a run.
class KeyPoster {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds settleDelay{100};

    explicit KeyPoster(const std::string& displayName = {});
    // Puts the spare keys back.
    ~KeyPoster();
    KeyPoster(const KeyPoster&) = delete;
    KeyPoster& operator=(const KeyPoster&) = delete;

    // Types one character, or a piece of one. With a stroke the key is pressed with or without
    // Shift, whichever types the character under the live Caps Lock, Num Lock and group; when
    // neither does, or without a stroke, each scalar goes through a spare key.
    bool postCharacter(std::string_view text, std::optional<KeyStroke> stroke = std::nullopt);
    // Presses the key of a keysym (a named key such as Return or Left).
    bool postKey(std::uint32_t keysym);
    // Control plus the paste key; without a key code, the current group's paste key.
    bool postPaste(std::optional<std::uint16_t> keyCode = std::nullopt);
    // The end of a typing run: the spare keys get no symbol again once their settle time is over.
    bool finishRun();

  private:
    struct SpareKey {
        xkb_keycode_t key = 0;
        xkb_keysym_t keysym = XKB_KEY_NoSymbol; // what it is remapped to now, NoSymbol when blank
        Clock::time_point pressedAt{};
    };

    // Reads pending keyboard events and reloads the keymap when someone else changed it.
    bool prepare();
    void reloadKeyboard();
    bool isSpare(xkb_keycode_t key) const;
    std::optional<XkbLocks> readLocks();
    bool press(xkb_keycode_t key, std::optional<xkb_keycode_t> modifier);
    bool typeOnSpareKey(xkb_keysym_t keysym, const XkbLocks& locks);
    bool remap(SpareKey& spare, xkb_keysym_t lower, xkb_keysym_t upper);
    static void waitForSettle(const SpareKey& spare);

    X11Connection connection_;
    std::optional<CoreKeyboard> keyboard_;
    bool keyboardStale_ = true;
    std::optional<xkb_keycode_t> shiftKey_;
    std::optional<xkb_keycode_t> controlKey_;
    xkb_mod_mask_t lockMask_ = 0;
    std::vector<SpareKey> spares_;
    // The first press since the last finishRun().
    std::optional<Clock::time_point> runStartedAt_;
};

} // namespace vantorel::x11
