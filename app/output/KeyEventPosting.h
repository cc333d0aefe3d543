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

    // One key-down and key-up pair. False when the events did not reach the session (for
    // example the display connection is gone); the engine then stops without counting them.
    virtual bool post(std::uint16_t keyCode, std::uint64_t flags, std::u16string_view unicode) = 0;
    // A poster that sends without waiting for the session's answers numbers what it sends:
    // the number of the last event sent so far, taken before a run and after each unit.
    virtual std::uint64_t mark() { return 0; }
    // At a run's end or interruption: waits for the answers to everything sent, then the mark
    // after `since` up to which the session accepted every event (it refused the one after).
    // A poster whose post answers for its events has every posted event accepted.
    virtual std::uint64_t acceptedThrough(std::uint64_t since) {
        (void)since;
        return std::numeric_limits<std::uint64_t>::max();
    }
};

} // namespace vantorel
