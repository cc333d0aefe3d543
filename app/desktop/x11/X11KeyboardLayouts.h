#pragma once

#include "app/controller/KeyboardLayouts.h"
#include "platform/x11/InputSourceSwitcher.h"
#include "platform/x11/KeyLayout.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace vantorel {

// The core keyboard's groups: the layout's key map, read in the engine's terms, and the group
// switch.
class X11KeyboardLayouts final : public KeyboardLayouts {
  public:
    X11KeyboardLayouts(std::shared_ptr<x11::KeyLayout> layout,
                       std::shared_ptr<x11::InputSourceSwitcher> switcher);

    std::shared_ptr<const KeyMap> currentKeyMap() const override;
    std::optional<bool> currentInputSourceIsASCIICapable() const override { return asciiCapable_.load(); }
    InputSourceSwitch switchToASCII() override;
    void restoreSaved() override;
    void reload() override;
    // GUI thread: takes over the layout's input source after it reloaded by itself.
    void layoutChanged();

    static KeyMap convert(const x11::KeyMap& map);

  private:
    std::shared_ptr<x11::KeyLayout> layout_;
    std::shared_ptr<x11::InputSourceSwitcher> switcher_;
    std::atomic<bool> asciiCapable_ = true;
    // The last conversion, reused while the layout's map stays the same.
    mutable std::mutex cacheLock_;
    mutable x11::KeyMap cachedSource_;
    mutable std::shared_ptr<const KeyMap> cached_;
};

} // namespace vantorel
