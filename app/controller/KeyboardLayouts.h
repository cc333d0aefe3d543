#pragma once

#include "app/output/KeyMap.h"
#include "app/output/OutputExecuting.h"

#include <memory>
#include <optional>

namespace vantorel {

// The keyboard layout, its key map and the switch to an ASCII-capable layout, as the output
// executor uses them.
class KeyboardLayouts {
  public:
    virtual ~KeyboardLayouts() = default;

    // Any thread: the map of the last reload.
    virtual std::shared_ptr<const KeyMap> currentKeyMap() const = 0;
    // Any thread: whether the layout of the last reload types ASCII; none without a layout.
    virtual std::optional<bool> currentInputSourceIsASCIICapable() const = 0;

    // GUI thread. A second switch while a layout is saved does nothing (notNeeded).
    virtual InputSourceSwitch switchToASCII() = 0;
    // GUI thread: forgets the saved layout first, then selects it; nothing when none is saved.
    virtual void restoreSaved() = 0;
    // GUI thread: rebuilds the key map from the current layout.
    virtual void reload() = 0;
};

} // namespace vantorel
