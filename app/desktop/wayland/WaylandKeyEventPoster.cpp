#include "app/desktop/wayland/WaylandKeyEventPoster.h"

#include "app/desktop/x11/KeyboardTurn.h"
#include "app/desktop/x11/X11KeyEventPoster.h"
#include "app/output/TypingEngine.h"
#include "platform/wayland/CharacterKeysym.h"

#include <thread>

namespace vantorel {

WaylandKeyEventPoster::WaylandKeyEventPoster(Keyboard keyboard, PasteboardWriting* pasteboard,
                                             std::function<std::uint16_t()> pasteKey, Sleep sleep,
                                             std::shared_ptr<KeyboardTurn> turn)
    : keyboard_(std::move(keyboard)), pasteboard_(pasteboard), pasteKey_(std::move(pasteKey)),
      sleep_(std::move(sleep)), turn_(std::move(turn)) {
    if (!sleep_) {
        sleep_ = [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); };
    }
}

bool WaylandKeyEventPoster::post(std::uint16_t keyCode, std::uint64_t flags, std::u16string_view unicode) {
    arrival_ = 0;
    if (!unicode.empty()) {
        const std::string text = X11KeyEventPoster::utf8(unicode);
        if (keyCode != 0) {
            if (std::optional<std::uint32_t> symbol = wayland::characterKeysym(text)) {
                return press(*symbol);
            }
        }
        return pasteText(text);
    }
    if ((flags & KeyEventFlags::control) != 0) {
        return paste(keyCode);
    }
    std::optional<std::uint32_t> symbol = X11KeyEventPoster::keysym(keyCode);
    return symbol && press(*symbol);
}

bool WaylandKeyEventPoster::press(std::uint32_t keysym) {
    const bool down = arrives([&] { return keyboard_.keysym(keysym, true); });
    // A press that went out and then failed (never seen arriving) still comes up: a key left
    // down repeats into the window. After a refusal the release goes nowhere.
    const bool up = keyboard_.keysym(keysym, false);
    return down && up;
}

bool WaylandKeyEventPoster::arrives(const std::function<bool()>& keyDown) {
    // A key call may go out and still answer false (an earlier key was refused meanwhile).
    const std::uint64_t before = keyboard_.sent();
    const bool sent = keyDown();
    if (const std::uint64_t after = keyboard_.sent(); after > before) {
        arrival_ = after;
    }
    return sent;
}

bool WaylandKeyEventPoster::paste(std::uint16_t xKeyCode) {
    if (xKeyCode <= xKeyCodeOffset) {
        return false;
    }
    const std::uint32_t key = xKeyCode - xKeyCodeOffset;
    if (turnTaken()) {
        return false;
    }
    // A paste key before the desktop has the clipboard pastes the old content, or crashes an
    // app that finds none; an app that reads after the next write pastes that one.
    if (pasteboard_ != nullptr) {
        pasteboard_->awaitTaken(clipboardTakeLimit);
        // A desktop that keeps a copy of every clipboard (GNOME's compositor does) reads it as
        // soon as it took it over: that read is waited for, so that it is never taken for the
        // app's. The first paste finds out whether the desktop does.
        if (!desktopCopies_.has_value()) {
            desktopCopies_ = pasteboard_->awaitRead(0, firstCopyLimit);
        } else if (*desktopCopies_) {
            pasteboard_->awaitRead(0, clipboardTakeLimit);
        }
    }
    sleep_(clipboardSettleDelay);
    const std::uint64_t readsBefore = pasteboard_ != nullptr ? pasteboard_->reads() : 0;
    if (readsBefore > 0) {
        desktopCopies_ = true;
    }
    // The waits above may outlast a popup's patience: one that took the keyboard meanwhile
    // would get this key.
    if (turn_ && !turn_->keyMayGo()) {
        return false;
    }
    const bool sent = sendPasteKeys(key);
    if (turn_) {
        turn_->keyGone();
    }
    if (!(sent && keyboard_.flush())) {
        return false;
    }
    if (pasteboard_ != nullptr) {
        pasteboard_->awaitRead(readsBefore, pasteReadLimit);
    } else {
        sleep_(pasteReadDelay);
    }
    return true;
}

bool WaylandKeyEventPoster::sendPasteKeys(std::uint32_t key) {
    bool sent = keyboard_.keycode(controlKeyCode, true);
    if (sent) {
        const bool down = arrives([&] { return keyboard_.keycode(key, true); });
        const bool up = keyboard_.keycode(key, false);
        sent = down && up;
    }
    // Control comes up even when the paste went wrong, so that no key stays held.
    const bool released = keyboard_.keycode(controlKeyCode, false);
    return sent && released;
}

bool WaylandKeyEventPoster::turnTaken() const {
    return turn_ && turn_->held();
}

bool WaylandKeyEventPoster::pasteText(const std::string& text) {
    if (pasteboard_ == nullptr || turnTaken()) {
        return false;
    }
    // The keys before it must have reached the app before the paste key follows them.
    if (!keyboard_.flush()) {
        return false;
    }
    pasteboard_->write(text);
    pastedInRun_ = true;
    return paste(pasteKey_ ? pasteKey_() : TypingEngine::fallbackPasteKeyCode);
}

void WaylandKeyEventPoster::finishRun() {
    if (pastedInRun_ && pasteboard_ != nullptr) {
        pasteboard_->scheduleRestore();
    }
    pastedInRun_ = false;
}

} // namespace vantorel
