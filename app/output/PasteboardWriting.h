#pragma once

#include <string>

namespace vantorel {

// The clipboard swap as the engine uses it. Both calls come from the output run's thread;
// the live writer does its work on the GUI thread and returns when it is done.
class PasteboardWriting {
  public:
    virtual ~PasteboardWriting() = default;

    // Puts `text` on the clipboard, keeping the user's content to put back later.
    virtual void write(const std::string& text) = 0;
    // Puts the kept content back a moment after the last write.
    virtual void scheduleRestore() = 0;
    // GUI thread, when the app quits: puts the kept content back now.
    virtual void restore() {}
};

} // namespace vantorel
