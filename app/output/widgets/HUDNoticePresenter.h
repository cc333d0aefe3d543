#pragma once

#include "app/output/NoticePresenting.h"

namespace vantorel {

class HUDController;

// The pipeline's countdown, shown by the heads-up controller on the GUI thread.
class HUDNoticePresenter final : public NoticePresenting {
  public:
    explicit HUDNoticePresenter(HUDController& hud) : hud_(hud) {}

    // From an output thread (never the GUI thread): blocks until the countdown answers. A stop
    // request ends it with false; so does the controller going away.
    bool countdown(const CountdownNotice& notice, std::stop_token stop) override;
    // On the GUI thread: ends a running countdown with false, a moment later.
    void cancelCountdown() override;
    void showWaitingForFrontmost() override;
    void endWaitingForFrontmost() override;

  private:
    HUDController& hud_;
};

} // namespace vantorel
