#pragma once

#include <functional>

namespace vantorel {

// Tells when the computer wakes from sleep. GUI thread only; the handler runs there.
class WakeObserving {
  public:
    virtual ~WakeObserving() = default;

    virtual void observeWake(std::function<void()> handler) = 0;
    // Harmless when nothing is observed.
    virtual void removeWakeObserver() = 0;
};

} // namespace vantorel
