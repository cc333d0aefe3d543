#pragma once

#include "platform/x11/CoreKeyboard.h"
#include "platform/x11/HeldKeysNote.h"
#include "platform/x11/KeyStroke.h"
#include "platform/x11/X11Connection.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::x11 {

// Presses keys in the focused window through XTest, on a connection of its own; one thread
// (the output thread) uses it. Every post answers whether the server took the events, so a lost
// display is never reported as typed.
//
// No key goes while another client holds the keyboard (a password prompt, a lock screen): each
// press is sent together with a test of the grab, which the server handles right after the
// press, with no other client's request in between, so it tells whether the press went to a grab
// rather than to the focus; such a post fails. That test also answers for the next press if it
// comes within `grabTestLife` (typing at full speed); a later one is tested first.
//
// A character the layout lacks is typed on a spare key (one without symbols) remapped to its
// keysym. Receivers read the new mapping only when they decode the key, so a spare key keeps its
// keysym for at least `settleDelay` after its press before it is remapped again or put back, and
// no key is remapped within `settleDelay` after the first press of a run.
class KeyPoster {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds settleDelay{100};
    // A few round trips: testing again before each press would cost typing a tenth of its speed.
    static constexpr std::chrono::microseconds grabTestLife{1000};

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
    // From now on, notes the keys each press holds down (see HeldKeysNote).
    void noteHeldKeysIn(std::shared_ptr<HeldKeysNote> note) { heldKeys_ = std::move(note); }
    // Within a run (from its first press until finishRun()): whether the test with the last press
    // found another client's grab; none outside a run. Callable from any thread.
    std::optional<bool> othersHeldKeyboardAtLastPress() const;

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
    // When the grab was last tested; what it found is in lastPressFoundGrab_.
    std::optional<Clock::time_point> grabTestedAt_;
    std::shared_ptr<HeldKeysNote> heldKeys_;
    // -1 outside a run, else whether the last test of the grab, with or before a press, found one.
    std::atomic<int> lastPressFoundGrab_{-1};
};

} // namespace vantorel::x11
