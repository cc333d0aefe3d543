#pragma once

#include "app/output/KeyEventPosting.h"
#include "app/output/OutputClock.h"
#include "app/output/PasteboardWriting.h"
#include "app/output/TypingCheckResult.h"
#include "app/output/TypingRequest.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// The pipeline's check before each unit of output; the argument asks it to look at the
// keyboard focus too.
using TypingCheck = std::function<TypingCheckResult(bool checkFocus)>;

// How far a run got.
struct TypingResult {
    // `proceed` when every step ran, otherwise why the run stopped.
    TypingCheckResult result = TypingCheckResult::proceed;
    // Output units performed: typed characters, named keys and pasted characters.
    std::int64_t count = 0;
    // The run stopped (as `cancelled`) because the poster could not deliver a unit, which
    // is then not counted unless its arrival event was accepted.
    bool postFailed = false;
    // The session went away without answering for a unit after `count` that went out: it
    // may have arrived, so the scan may be partly typed beyond `count`.
    bool unanswered = false;

    bool operator==(const TypingResult&) const = default;
};

// Types or pastes a request through the poster and the clipboard swap. Keeps no state
// between runs; a run is blocking code on the output thread.
class TypingEngine {
  public:
    // The paste keystroke's key when the map knows no "v" key: "v" (AB04) on a PC keyboard.
    static constexpr std::uint16_t fallbackPasteKeyCode = 55;
    // The least pause after each paste, so the app reads the clipboard before the next write.
    static constexpr std::int64_t minimumPastePauseMilliseconds = 120;

    // `pasteboard` may be null; paste delivery then stops at its first text.
    TypingEngine(KeyEventPosting& poster, PasteboardWriting* pasteboard, OutputClock& clock)
        : poster_(poster), pasteboard_(pasteboard), clock_(clock) {}

    // Never throws for a stop: a stop only cuts sleeps short, and the next check reports it.
    TypingResult type(const TypingRequest& request, const TypingCheck& check, std::stop_token stop);

  private:
    KeyEventPosting& poster_;
    PasteboardWriting* pasteboard_;
    OutputClock& clock_;
};

// Cuts one character into pieces of at most 20 UTF-16 units without splitting a scalar: the
// most one synthetic key event carries.
std::vector<std::u16string> utf16Chunks(std::string_view character);

} // namespace vantorel
