#include "app/devices/ApprovalCenter.h"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace vantorel {
namespace {

class NoPresenter final : public ApprovalPresenting {
  public:
    bool isWindowVisible() const override { return false; }
    void show(std::shared_ptr<PendingApproval>, ApprovalCenter&) override {}
    void close() override {}
    bool isApplicationActive() const override { return true; }
    void activateApplication() override {}
    void requestUserAttention() override {}
    void hideApplication() override {}
};

// What one waiting caller holds until it is answered.
struct Waiter {
    ApprovalCenter::Answer answer;
    std::optional<std::stop_callback<std::function<void()>>> onStop;
};

} // namespace

double ApprovalCenter::systemNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

ApprovalCenter::ApprovalCenter(Scheduler& scheduler, std::unique_ptr<ApprovalPresenting> presenter,
                               WallClock now)
    : scheduler_(scheduler), presenter_(presenter ? std::move(presenter) : std::make_unique<NoPresenter>()),
      now_(std::move(now)) {}

ApprovalCenter::~ApprovalCenter() {
    // A caller left waiting would hold its phone's connection open for ever.
    timeouts_.clear();
    std::vector<std::shared_ptr<PendingApproval>> waiting = std::exchange(queue_, {});
    if (std::shared_ptr<PendingApproval> shown = std::exchange(current_, {})) {
        waiting.insert(waiting.begin(), std::move(shown));
    }
    for (const std::shared_ptr<PendingApproval>& approval : waiting) {
        approval->resolve(false);
    }
}

void ApprovalCenter::decide(PairingRequest request, bool duplicateName, std::stop_token cancelled,
                            Answer answer) {
    auto approval = std::make_shared<PendingApproval>(std::move(request), duplicateName, now_());
    if (cancelled.stop_requested()) {
        answer(false);
        return;
    }

    auto waiter = std::make_shared<Waiter>();
    waiter->answer = std::move(answer);
    const std::weak_ptr<PendingApproval> weakApproval = approval;
    const QPointer<ApprovalCenter> center(this);
    approval->setResolve([waiter, weakApproval, center](bool allow) {
        // Waits for a stop callback running on another thread; it only posts.
        waiter->onStop.reset();
        if (Answer answer = std::exchange(waiter->answer, {})) {
            answer(allow);
        }
        const std::shared_ptr<PendingApproval> answered = weakApproval.lock();
        if (center && answered) {
            center->finish(answered->id());
        }
    });
    // The stop request may come from the network thread: the denial hops here. While the
    // callback exists its approval is unanswered, so the centre (whose destructor answers it and
    // waits for the callback) is still alive. The phone stopped waiting (its own minute counts
    // from a moment before ours), or its connection went: nobody here answered.
    waiter->onStop.emplace(std::move(cancelled), std::function<void()>([this, weakApproval] {
                               QMetaObject::invokeMethod(
                                   this, [this, weakApproval] { endUnanswered(weakApproval.lock()); },
                                   Qt::QueuedConnection);
                           }));

    timeouts_.emplace(approval->id(), scheduler_.schedule(PendingApproval::lifetime, [this, weakApproval] {
        endUnanswered(weakApproval.lock());
    }));
    queue_.push_back(std::move(approval));
    emit queueChanged();
    presentNext();
}

void ApprovalCenter::endUnanswered(const std::shared_ptr<PendingApproval>& approval) {
    if (approval && approval->isPending()) {
        emit unanswered();
        approval->resolve(false);
    }
}

void ApprovalCenter::presentNext() {
    if (current_ || queue_.empty()) {
        return;
    }
    current_ = queue_.front();
    queue_.erase(queue_.begin());
    emit queueChanged();
    emit currentChanged();
    // A request that follows another in the open window keeps the first one's value.
    if (!presenter_->isWindowVisible()) {
        const bool active = presenter_->isApplicationActive();
        if (active != wasActiveBeforeApproval_) {
            wasActiveBeforeApproval_ = active;
            emit wasActiveBeforeApprovalChanged();
        }
    }
    presenter_->show(current_, *this);
    presenter_->activateApplication();
    presenter_->requestUserAttention();
}

void ApprovalCenter::finish(const Uuid& id) {
    timeouts_.erase(id);
    if (std::erase_if(queue_, [&](const auto& approval) { return approval->id() == id; }) > 0) {
        emit queueChanged();
    }
    if (!current_ || current_->id() != id) {
        return;
    }
    current_.reset();
    emit currentChanged();
    if (queue_.empty()) {
        presenter_->close();
        if (!wasActiveBeforeApproval_) {
            presenter_->hideApplication();
        }
    } else {
        presentNext();
    }
}

} // namespace vantorel
