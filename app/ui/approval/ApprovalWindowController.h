#pragma once

#include "app/devices/ApprovalCenter.h"
#include "app/devices/ApprovalPresenting.h"
#include "app/ui/approval/ApprovalView.h"

#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace vantorel {

// The one approval window: a small always-on-top window that shows the approval centre's
// current request, built on first use and reused while requests follow each other. Closing it
// by hand denies the request on screen; the centre closing it denies nothing. GUI thread only.
class ApprovalWindowController final : public ApprovalPresenting {
  public:
    // `now`: seconds since 1970, the clock the centre sets deadlines by.
    explicit ApprovalWindowController(std::function<double()> now = defaultClock());
    ~ApprovalWindowController() override;

    ApprovalWindowController(const ApprovalWindowController&) = delete;
    ApprovalWindowController& operator=(const ApprovalWindowController&) = delete;

    bool isWindowVisible() const override;
    void show(std::shared_ptr<PendingApproval> approval, ApprovalCenter& center) override;
    void close() override;
    bool isApplicationActive() const override;
    void activateApplication() override;
    void requestUserAttention() override;
    // Desktops on Linux have no "hide the application": the window manager hands the focus
    // back to the previous window when ours closes.
    void hideApplication() override {}

    // None before the first show and after a close.
    QWidget* window() const;
    ApprovalView* view() const { return view_; }
    const std::shared_ptr<PendingApproval>& approval() const { return approval_; }

  private:
    class Window;
    struct LaterDelete {
        void operator()(QWidget* widget) const;
    };

    static std::function<double()> defaultClock();
    void buildWindow();
    void userClosed();

    std::function<double()> now_;
    std::unique_ptr<Window, LaterDelete> window_;
    QPointer<ApprovalView> view_;
    QPointer<ApprovalCenter> center_;
    std::shared_ptr<PendingApproval> approval_;
};

} // namespace vantorel
