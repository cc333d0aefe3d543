/*
 * Carries calls from the output side over to the heads-up controller by queueing them on its
 * thread. countdown() is the one call that waits: it queues the start, then sleeps on a shared
 * answer that the controller's callback, or the loss of that callback, settles. The remaining
 * calls return at once, without waiting for the controller to act.
 */
#include "app/output/widgets/HUDNoticePresenter.h"

#include "app/output/HUDContent.h"
#include "app/output/widgets/HUDController.h"
#include "app/output/widgets/HUDModel.h"
#include "core/base/Log.h"

#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vantorel {
namespace {

// The one answer to a waiting countdown call. Whoever drops the last copy of the reply without
// answering (a controller that went away, a queued call that was never delivered) answers false.
class CountdownAnswer {
  public:
    void give(bool completed) {
        {
            std::lock_guard lock(mutex_);
            // The first answer stands: the false from ~AnswerOnDrop() after a true is ignored.
            if (answer_) {
                return;
            }
            answer_ = completed;
        }
        given_.notify_all();
    }

    bool wait() {
        std::unique_lock lock(mutex_);
        // The condition is checked before sleeping, so an answer given before the wait is not
        // missed.
        given_.wait(lock, [this] { return answer_.has_value(); });
        return *answer_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable given_;
    std::optional<bool> answer_;
};

class AnswerOnDrop {
  public:
    explicit AnswerOnDrop(std::shared_ptr<CountdownAnswer> answer) : answer_(std::move(answer)) {}
    AnswerOnDrop(const AnswerOnDrop&) = delete;
    AnswerOnDrop& operator=(const AnswerOnDrop&) = delete;
    ~AnswerOnDrop() { answer_->give(false); }

    void give(bool completed) const { answer_->give(completed); }

  private:
    std::shared_ptr<CountdownAnswer> answer_;
};

} // namespace

bool HUDNoticePresenter::countdown(const CountdownNotice& notice, std::stop_token stop) {
    if (QThread::currentThread() == hud_.thread()) {
        // Waiting here would stop the very loop that has to run the countdown.
        Logger("dev.uzuvazi.vidurido.mac", "system")
            .error("countdown asked for on the GUI thread; not shown");
        return false;
    }
    auto answer = std::make_shared<CountdownAnswer>();
    auto guard = std::make_shared<const AnswerOnDrop>(answer);
    QMetaObject::invokeMethod(
        &hud_,
        [hud = &hud_, notice, guard] {
            hud->countdown(notice, [guard](bool completed) { guard->give(completed); });
        },
        Qt::QueuedConnection);
    // From here only the queued call and the callback made from it hold the guard. A copy kept
    // here would hold back the false of a dropped call, and wait() below would never return.
    guard.reset();

    // If the stop was already requested this runs at once, yet still behind the start queued
    // above.
    const std::stop_callback onStop(stop, [hud = &hud_] {
        QMetaObject::invokeMethod(
            hud, [hud] { hud->finishCountdown(false); }, Qt::QueuedConnection);
    });
    return answer->wait();
}

void HUDNoticePresenter::showWaitingForFrontmost() {
    QMetaObject::invokeMethod(
        &hud_, [hud = &hud_] { hud->show(HUDContent::waitingForFrontmost()); }, Qt::QueuedConnection);
}

void HUDNoticePresenter::endWaitingForFrontmost() {
    QMetaObject::invokeMethod(
        &hud_,
        [hud = &hud_] {
            // Other content shown since then must stay.
            if (hud->model().content() == HUDContent::waitingForFrontmost()) {
                hud->hide();
            }
        },
        Qt::QueuedConnection);
}

void HUDNoticePresenter::cancelCountdown() {
    QMetaObject::invokeMethod(
        &hud_, [hud = &hud_] { hud->finishCountdown(false); }, Qt::QueuedConnection);
}

} // namespace vantorel
