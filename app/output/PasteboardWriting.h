#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vantorel {

// The clipboard swap as the engine uses it. The calls come from the output run's thread; the
// live writer does its work on the GUI thread and returns when it is done.
class PasteboardWriting {
  public:
    virtual ~PasteboardWriting() = default;

    // Puts `text` on the clipboard, keeping the user's content to put back later.
    virtual void write(const std::string& text) = 0;
    // Puts the kept content back a moment after the last write.
    virtual void scheduleRestore() = 0;
    // GUI thread, when the app quits: puts the kept content back now.
    virtual void restore() {}

    // Waits until another program has asked what the latest write holds (a Wayland desktop
    // hands the clipboard of its X server to its own apps only after it asked), at most `limit`;
    // false when none did.
    virtual bool awaitTaken(std::chrono::milliseconds /*limit*/) { return true; }
    // How often other programs have read the latest write's content so far.
    virtual std::uint64_t reads() const { return 0; }
    // Waits until the latest write was read more than `readsBefore` times, at most `limit`;
    // false when it was not.
    virtual bool awaitRead(std::uint64_t /*readsBefore*/, std::chrono::milliseconds /*limit*/) {
        return true;
    }
};

} // namespace vantorel
