#pragma once

#include "app/output/HUDContent.h"

#include <functional>

namespace vantorel {

// The heads-up panel as the controller uses it; the live one is the HUD controller. GUI thread.
class HeadsUpDisplaying {
  public:
    virtual ~HeadsUpDisplaying() = default;

    // Replaces whatever the panel shows.
    virtual void show(const HUDContent& content) = 0;
    // What the panel's cancel button does; a panel without one ignores it.
    virtual void setOnCancel(std::function<void()> onCancel) { (void)onCancel; }
};

} // namespace vantorel
