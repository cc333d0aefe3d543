#pragma once

#include "app/devices/ApprovalPresenting.h"
#include "app/devices/PendingApproval.h"
#include "app/runtime/Scheduler.h"
#include "core/base/Uuid.h"
#include "protocol/pairing/PairingRequest.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <vector>

namespace vantorel {

// The user's answers to phones that ask to pair: one request on screen at a time, the rest
// queued oldest first, each denied after 60 seconds from its arrival (also while queued).
// GUI thread only.
class ApprovalCenter final : public QObject {
    Q_OBJECT

  public:
    using Answer = std::function<void(bool allow)>;
    // Seconds since 1970, for the deadlines the window counts down to.
    using WallClock = std::function<double()>;

    static double systemNow();

    // A null presenter shows nothing (a headless run).
    ApprovalCenter(Scheduler& scheduler, std::unique_ptr<ApprovalPresenting> presenter,
                   WallClock now = systemNow);
    // Callers still waiting are denied.
    ~ApprovalCenter() override;

    ApprovalCenter(const ApprovalCenter&) = delete;
    ApprovalCenter& operator=(const ApprovalCenter&) = delete;

    // Queues the request and calls `answer` exactly once, on this thread: true when the user
    // allowed the phone; false when denied, after three wrong codes, a closed window, the
    // time-out, or a stop request on `cancelled` (which may come from any thread). Already
    // cancelled: answers false at once and shows nothing.
    void decide(PairingRequest request, bool duplicateName, std::stop_token cancelled, Answer answer);

    // Brings the oldest queued request on screen when none is.
    void presentNext();

    const std::shared_ptr<PendingApproval>& current() const { return current_; }
    const std::vector<std::shared_ptr<PendingApproval>>& queue() const { return queue_; }
    // Whether the app was active when the window last came up from hidden.
    bool wasActiveBeforeApproval() const { return wasActiveBeforeApproval_; }
    // Requests not yet answered, each with its time-out running.
    std::size_t timeoutCount() const { return timeouts_.size(); }

  signals:
    void currentChanged();
    // Nobody answered a request before it ended: its deadline passed, or its phone stopped
    // waiting first. It is denied right after.
    void unanswered();
    void queueChanged();
    void wasActiveBeforeApprovalChanged();

  private:
    void finish(const Uuid& id);
    void endUnanswered(const std::shared_ptr<PendingApproval>& approval);

    Scheduler& scheduler_;
    std::unique_ptr<ApprovalPresenting> presenter_;
    WallClock now_;
    std::shared_ptr<PendingApproval> current_;
    std::vector<std::shared_ptr<PendingApproval>> queue_;
    std::map<Uuid, Scheduler::Task> timeouts_;
    bool wasActiveBeforeApproval_ = true;
};

} // namespace vantorel
