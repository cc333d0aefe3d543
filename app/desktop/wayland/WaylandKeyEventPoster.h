#pragma once

#include "app/output/KeyEventPosting.h"
#include "app/output/PasteboardWriting.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

class KeyboardTurn;

// The engine's key posts sent through the desktop portal's remote-desktop keyboard. A
// character the layout has goes as its keysym, and the desktop finds the key; one it lacks
// (the desktop would drop its keysym without a word) is pasted: put on the clipboard, then the
// paste key pressed. Each key call returns once the desktop took it (and, through the app's
// pacing, once it reached the window); acceptedThrough() says how far the desktop took them.
class WaylandKeyEventPoster final : public KeyEventPosting {
  public:
    // Where the keys go: the portal session in the app, a recorder in tests. Each key call
    // answers false once the session is gone or refused an earlier key; `sent` numbers the key
    // calls and `acceptedThrough` answers as RemoteDesktopSession's of the same names.
    struct Keyboard {
        std::function<bool(std::uint32_t keysym, bool pressed)> keysym;
        std::function<bool(std::uint32_t evdevCode, bool pressed)> keycode;
        std::function<bool()> flush;
        std::function<std::uint64_t()> sent;
        std::function<KeyAcceptance(std::uint64_t mark)> acceptedThrough;
    };
    using Sleep = std::function<void(std::chrono::milliseconds)>;

    // The desktop takes a clipboard written through the X server over after it asked what the
    // clipboard holds, and hands it to its apps a moment later; a paste key that comes first
    // pastes the old content (or, into some apps, crashes them when there was none). Without
    // an answer within the limit the paste key goes anyway.
    static constexpr std::chrono::milliseconds clipboardTakeLimit{1000};
    static constexpr std::chrono::milliseconds clipboardSettleDelay{60};
    // How long the first paste waits to learn whether the desktop keeps a copy of every
    // clipboard (it reads each one as soon as it took it over).
    static constexpr std::chrono::milliseconds firstCopyLimit{500};
    // After a paste key the app reads the clipboard before it may be written again; without
    // a read within the limit (an app that ignored the paste), the poster goes on.
    static constexpr std::chrono::milliseconds pasteReadLimit{1000};
    // Waited instead without a clipboard to ask.
    static constexpr std::chrono::milliseconds pasteReadDelay{120};
    // Left Control, as the kernel numbers keys.
    static constexpr std::uint32_t controlKeyCode = 29;
    // An X server's key codes are the kernel's plus 8.
    static constexpr std::uint16_t xKeyCodeOffset = 8;

    // `pasteboard` may be null: a character the layout lacks then fails. `pasteKey` gives the X
    // key code of the current layout's "v" key. With `turn`, a paste gives way to a popup of
    // this app that takes the keyboard while the paste waits for the clipboard: its key does
    // not go, and the post fails.
    WaylandKeyEventPoster(Keyboard keyboard, PasteboardWriting* pasteboard,
                          std::function<std::uint16_t()> pasteKey, Sleep sleep = {},
                          std::shared_ptr<KeyboardTurn> turn = {});

    bool post(std::uint16_t keyCode, std::uint64_t flags, std::u16string_view unicode) override;
    std::uint64_t mark() override { return keyboard_.sent(); }
    // The text appears on the key's press, not its release.
    std::uint64_t arrivalMark() override { return arrival_; }
    KeyAcceptance acceptedThrough(std::uint64_t since) override { return keyboard_.acceptedThrough(since); }
    // After a run: the user's clipboard comes back if a character was pasted.
    void finishRun();

  private:
    bool press(std::uint32_t keysym);
    // Sends the key press that shows the unit, and notes its number if it went out.
    bool arrives(const std::function<bool()>& keyDown);
    bool paste(std::uint16_t xKeyCode);
    bool pasteText(const std::string& text);
    bool sendPasteKeys(std::uint32_t key);
    // A popup of this app holds the keyboard turn: no paste key may go.
    bool turnTaken() const;

    Keyboard keyboard_;
    PasteboardWriting* pasteboard_;
    std::function<std::uint16_t()> pasteKey_;
    Sleep sleep_;
    std::shared_ptr<KeyboardTurn> turn_;
    bool pastedInRun_ = false;
    // The last post's arrival event; 0 before it went out.
    std::uint64_t arrival_ = 0;
    // Whether the desktop reads every write before the paste key goes; unknown before the first.
    std::optional<bool> desktopCopies_;
};

} // namespace vantorel
