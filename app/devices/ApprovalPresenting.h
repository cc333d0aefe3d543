#pragma once

#include <memory>

namespace vantorel {

class ApprovalCenter;
class PendingApproval;

// What the approval centre needs of its window and of the application. GUI thread only.
class ApprovalPresenting {
  public:
    virtual ~ApprovalPresenting() = default;

    // Whether the approval window exists and is on screen.
    virtual bool isWindowVisible() const = 0;
    // Shows the approval in the one approval window (built on first use) with a fresh view,
    // sized to fit, centred, in front and focused. Closing the window by hand is the window's
    // to turn into a denial (resolve(false)) while the centre still exists.
    virtual void show(std::shared_ptr<PendingApproval> approval, ApprovalCenter& center) = 0;
    // Drops the approval and closes the window without denying it; the next show builds anew.
    virtual void close() = 0;

    virtual bool isApplicationActive() const = 0;
    virtual void activateApplication() = 0;
    // The critical kind: it goes on until the app is active.
    virtual void requestUserAttention() = 0;
    // Gives the focus back to the application that was in front before.
    virtual void hideApplication() = 0;
};

} // namespace vantorel
