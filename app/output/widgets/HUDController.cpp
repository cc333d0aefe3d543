/*
 * Drives the life of the heads-up: content goes into the model, the panel is sized and placed for
 * it, and scheduled tasks end it. Hiding has two steps, first the fade through the model, then the
 * panel's removal after a delay. A countdown is a chain of one-second tasks whose pending reply
 * doubles as the sign that it is running. Every path that ends one empties that member before
 * calling the reply, so it is answered once.
 */
#include "app/output/widgets/HUDController.h"

#include "app/output/widgets/HUDCapsule.h"
#include "app/output/widgets/HUDPanel.h"
#include "app/output/widgets/HUDView.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace vantorel {

HUDController::HUDController(Scheduler& scheduler, std::function<bool()> reduceMotion, QObject* parent)
    : QObject(parent), scheduler_(scheduler), reduceMotion_(std::move(reduceMotion)) {
    // The waiting reply gets its false before the owner's action runs. The action is called
    // through a copy, so it may set another one meanwhile.
    model_.setOnCancel([this] {
        finishCountdown(false);
        if (const std::function<void()> action = onCancel_) {
            action();
        }
        hide();
    });
}

HUDController::~HUDController() {
    // Whoever waits must not wait for ever.
    if (CountdownReply reply = std::exchange(countdownContinuation_, {})) {
        reply(false);
    }
}

HUDAnimation HUDController::appearing(bool reduceMotion) {
    using std::chrono::milliseconds;
    return reduceMotion ? HUDAnimation::easeInOut(milliseconds(150))
                        : HUDAnimation::spring(milliseconds(350), 0.8);
}

HUDAnimation HUDController::disappearing(bool reduceMotion) {
    // Both times are shorter than orderOutDelay (250 ms), so the fade ends before the panel goes.
    return HUDAnimation::easeOut(std::chrono::milliseconds(reduceMotion ? 150 : 200));
}

bool HUDController::systemReduceMotion() {
    return !QApplication::isEffectEnabled(Qt::UI_General);
}

void HUDController::show(const HUDContent& content) {
    if (countdownContinuation_ && !content.countdown) {
        return; // while a countdown runs, other notices are dropped
    }
    // The timer of the previous content would otherwise hide this one too early.
    hideTask_.cancel();
    // A capsule that comes onto the screen tells assistive technology so itself; one already
    // there is told of its new message here.
    const bool replacing = view_ != nullptr && view_->capsule() != nullptr && view_->capsule()->isVisible();
    // Stored before presenting, because the appearance and the later hide both choose their
    // animation by it.
    model_.setReduceMotion(reduceMotion_ ? reduceMotion_() : false);
    model_.setContent(content);
    present(content);
    if (replacing) {
        announce();
    }
    if (content.duration) {
        hideTask_ = scheduler_.schedule(*content.duration, [this] { hide(); });
    }
}

void HUDController::present(const HUDContent& content) {
    // Built on the first show and kept. The panel owns the layout and the view, so view_ is a
    // plain pointer; being declared after model_, the panel is destroyed before the model its view
    // was given.
    if (!panel_) {
        panel_ = std::make_unique<HUDPanel>();
        auto* layout = new QVBoxLayout(panel_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new HUDView(model_, panel_.get());
        layout->addWidget(view_);
        connect(view_, &HUDView::capsuleShapeChanged, panel_.get(),
                [panel = panel_.get()](const QRegion& shape) { panel->setCapsuleShape(shape); });
    }
    panel_->setIgnoresMouseEvents(!content.isCancellable);
    // Sized and placed before it is ordered front, so it does not first appear elsewhere.
    fit(content);
    if (!panel_->isVisible()) {
        panel_->orderFront();
    }
    model_.setIsVisible(true, appearing(model_.reduceMotion()));
}

void HUDController::fit(const HUDContent& content) {
    // Measures a temporary capsule that is never shown, with a Cancel action that does nothing;
    // the result is capped at 520 by 160.
    const QSize answer = HUDCapsule(content, [] {}).sizeHint();
    place(QSize(std::min(answer.width(), maximumContentSize.width()),
                std::min(answer.height(), maximumContentSize.height())));
}

void HUDController::place(QSize contentSize) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr && !QGuiApplication::screens().isEmpty()) {
        screen = QGuiApplication::screens().front();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect visible = screen->availableGeometry();
    // For a content 301 wide the panel is 349 wide; on a 1920 wide area starting at 0, x is 960 -
    // 174.5 = 785.5, rounded to 786.
    const int width = contentSize.width() + panelExtraWidth;
    const int height = contentSize.height() + panelExtraHeight;
    // Centred; std::round takes halves away from zero.
    const int x = static_cast<int>(std::round(visible.x() + visible.width() / 2.0 - width / 2.0));
    const int y = visible.y() + topGap;
    const QRect frame(x, y, width, height);
    if (panel_->geometry() != frame) {
        panel_->setGeometry(frame);
    }
}

void HUDController::announce() {
    // A screen reader speaks a notification, by its name, when it shows; Qt's bridge passes no
    // alert or announcement on. (It has no priorities either.)
    HUDCapsule* capsule = view_ != nullptr ? view_->capsule() : nullptr;
    if (!QAccessible::isActive() || capsule == nullptr || !capsule->isVisible()) {
        return;
    }
    QAccessibleEvent shown(capsule, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

void HUDController::hide() {
    hideTask_.cancel();
    // The model turns invisible at once while the panel stays up for the fade; the delayed task
    // asks the model again before removing it.
    model_.setIsVisible(false, disappearing(model_.reduceMotion()));
    // A show within the delay keeps the panel on screen.
    orderOutTask_ = scheduler_.schedule(orderOutDelay, [this] {
        if (!model_.isVisible() && panel_) {
            panel_->orderOut();
        }
    });
}

void HUDController::countdown(const CountdownNotice& notice, CountdownReply reply) {
    finishCountdown(false);
    if (notice.seconds <= 0) {
        // No tick would ever end it: nothing to count, so go ahead at once.
        reply(true);
        return;
    }
    startCountdown(std::move(reply), notice);
}

void HUDController::startCountdown(CountdownReply reply, const CountdownNotice& notice) {
    // Set before the show, so the countdown already counts as running when its content appears.
    countdownContinuation_ = std::move(reply);
    show(HUDContent::typingCountdown(notice.targetName, notice.seconds));
    // With 3 seconds, 3 is shown at once, the ticks bring 2 and 1, and the third tick, with 0
    // left, answers true.
    countdownTask_ = scheduler_.schedule(
        countdownTick, [this, target = notice.targetName, left = notice.seconds - 1] { tick(target, left); });
}

// The name is the method's own copy, so it does not depend on the task that called it, which is
// replaced below.
void HUDController::tick(std::string targetName, std::int64_t remaining) {
    if (!countdownContinuation_) {
        return;
    }
    if (remaining <= 0) {
        countdownTask_.cancel();
        // Hiding comes before the reply: a reply that shows something new would otherwise have it
        // hidden straight away.
        CountdownReply reply = std::exchange(countdownContinuation_, {});
        hide();
        reply(true);
        return;
    }
    HUDContent content = HUDContent::typingCountdown(targetName, remaining);
    if (model_.content() != content) {
        model_.setContent(content);
    }
    if (panel_) {
        // The text can change its width as the number loses a digit, from 10 to 9.
        fit(content);
    }
    countdownTask_ = scheduler_.schedule(
        countdownTick, [this, target = std::move(targetName), left = remaining - 1] { tick(target, left); });
}

void HUDController::finishCountdown(bool completed) {
    countdownTask_.cancel();
    if (!countdownContinuation_) {
        return;
    }
    CountdownReply reply = std::exchange(countdownContinuation_, {});
    // When cancelled, the panel is hidden only if a countdown is still its content; other content
    // stays.
    if (completed || (model_.content() && model_.content()->countdown)) {
        hide();
    }
    reply(completed);
}

} // namespace vantorel
