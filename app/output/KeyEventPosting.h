#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace vantorel {

// The event-flag bits the engine sets.
struct KeyEventFlags {
    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t control = 0x40000;
    static constexpr std::uint64_t numericPad = 0x200000;
    static constexpr std::uint64_t secondaryFn = 0x800000;
};

// The session's answers to the events sent since a mark.
struct KeyAcceptance {
    // The mark up to which the session accepted every event; it refused the one after, or
    // never answered it.
    std::uint64_t through = std::numeric_limits<std::uint64_t>::max();
    // The event after `through` got no answer at all (the session went away under it): it may
    // have arrived.
    bool unanswered = false;

    bool operator==(const KeyAcceptance&) const = default;
};

// Posts synthetic key presses into the session. The engine sends three kinds of post:
// - a character: `unicode` holds its text (at most 20 UTF-16 units, never a split scalar);
//   `keyCode` is the key-map key that types it, with `shift` as needed, or 0 when no key of
//   the layout does and the text must arrive on its own;
// - the paste keystroke: no text, `flags` has `control`, `keyCode` is the key map's "v" key;
// - a named key: no text, no `control`; `keyCode` and `flags` from the TypingKey table.
// Called from the output run's thread only.
class KeyEventPosting {
  public:
    virtual ~KeyEventPosting() = default;

    // One key-down and key-up pair. False when the events did not all reach the session (for
    // example the display connection is gone); the engine then stops, and counts the unit
    // only if its arrival event went out and was accepted.
    virtual bool post(std::uint16_t keyCode, std::uint64_t flags, std::u16string_view unicode) = 0;
    // A poster that sends without waiting for the session's answers numbers what it sends:
    // the number of the last event sent so far, taken before a run and around each post.
    virtual std::uint64_t mark() { return 0; }
    // The number of the event with which the last post's unit reached the app: its key's press
    // (the paste key's, for a paste), where the text appears. Set once that event went out,
    // even when a later event of the post failed; no more than the mark before the post when
    // it never went out.
    virtual std::uint64_t arrivalMark() { return mark(); }
    // At a run's end or interruption: waits for the answers to everything sent, then how far
    // after `since` the session accepted every event. A poster whose post answers for its
    // events has every posted event accepted.
    virtual KeyAcceptance acceptedThrough(std::uint64_t since) {
        (void)since;
        return {};
    }
};

} // namespace vantorel
