#pragma once

#include "app/output/KeyMap.h"
#include "app/output/TypingEngine.h"
#include "app/output/TypingRequest.h"

#include <memory>
#include <optional>
#include <stop_token>

namespace vantorel {

// The answer of a switch to an ASCII-capable keyboard layout.
enum class InputSourceSwitch {
    switched,  // another layout was selected and the previous one kept for restoring
    notNeeded, // the current one types ASCII already, or an earlier switch is still pending
    failed,    // no current layout, no ASCII-capable one, or the selection was refused
};

// Keyboard layouts and the typing engine, as the pipeline uses them. Called from the output
// thread; the live executor hops to the GUI thread where the platform needs it.
class OutputExecuting {
  public:
    virtual ~OutputExecuting() = default;

    // The map last built for the current layout.
    virtual std::shared_ptr<const KeyMap> currentKeyMap() = 0;
    // Whether the current keyboard input source types ASCII; none when there is no source.
    virtual std::optional<bool> currentInputSourceIsASCIICapable() = 0;
    virtual TypingResult perform(const TypingRequest& request, const TypingCheck& check,
                                 std::stop_token stop) = 0;
    // After `switched` the key map already is the new layout's when this returns.
    virtual InputSourceSwitch switchToASCII() = 0;
    // Selects the saved layout again, if any, and rebuilds the key map.
    virtual void restoreInputSource() = 0;
};

} // namespace vantorel
