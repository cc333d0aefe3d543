#pragma once

#include "app/output/CountdownNotice.h"

#include <stop_token>

namespace vantorel {

// The countdown on the heads-up panel, as the pipeline uses it.
class NoticePresenting {
  public:
    virtual ~NoticePresenting() = default;

    // Called from the output thread; blocks until the countdown ends. True when it ran out,
    // false when it was cancelled (on the panel, by cancelCountdown, or by `stop`).
    virtual bool countdown(const CountdownNotice& notice, std::stop_token stop) = 0;
    // Called on the GUI thread: ends a running countdown so that it answers false.
    virtual void cancelCountdown() = 0;
    // Called from the output thread, without blocking: says on the panel that the scan waits for
    // the app in front to be named; then takes that off again, unless something replaced it.
    virtual void showWaitingForFrontmost() {}
    virtual void endWaitingForFrontmost() {}
};

} // namespace vantorel
