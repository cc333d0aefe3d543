#pragma once

#include "app/controller/KeyboardLayouts.h"

#include <memory>

namespace vantorel {

// The key map of a Wayland session, as the X server (Xwayland) has it from the compositor.
// The layout itself belongs to the compositor: a group switched on the X server would reach
// X apps only, while the desktop kept looking keys up in its own; so no switch is made, and
// the engine pastes instead.
class WaylandKeyboardLayouts final : public KeyboardLayouts {
  public:
    explicit WaylandKeyboardLayouts(std::shared_ptr<KeyboardLayouts> xLayouts)
        : xLayouts_(std::move(xLayouts)) {}

    std::shared_ptr<const KeyMap> currentKeyMap() const override { return xLayouts_->currentKeyMap(); }
    std::optional<bool> currentInputSourceIsASCIICapable() const override {
        return xLayouts_->currentInputSourceIsASCIICapable();
    }
    InputSourceSwitch switchToASCII() override { return InputSourceSwitch::failed; }
    void restoreSaved() override {}
    void reload() override { xLayouts_->reload(); }

  private:
    std::shared_ptr<KeyboardLayouts> xLayouts_;
};

} // namespace vantorel
