/*
 * Keeps one child widget in step with the controller's current session. follow() swaps the session
 * and its signal connections, then render() asks pairingMessageContent() what to show and replaces
 * the child with a new one. Phase and code changes lead back to render(), so the panel is rebuilt
 * rather than patched.
 */
#include "app/ui/pairing/PairingPanel.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/SpokenText.h"
#include "app/ui/pairing/PairingCodeContent.h"
#include "app/ui/pairing/PairingMessage.h"
#include "app/ui/pairing/QRCodeCard.h"
#include "app/ui/system/Announcer.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace vantorel {

PairingPanel::PairingPanel(ReceiverController& controller, int qrSize, QWidget* parent)
    : QWidget(parent), controller_(controller), qrSize_(qrSize), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    announcer_ = new Announcer(this);
    connect(&controller_, &ReceiverController::pairingChanged, this, &PairingPanel::follow);
    follow();
}

PairingPanel::~PairingPanel() = default;

void PairingPanel::follow() {
    // The old watches go before the session is replaced. Otherwise a session kept alive elsewhere
    // would still redraw this panel, and following the same session twice would announce a phase
    // twice. On the first call both connections are empty and disconnecting does nothing.
    disconnect(phaseWatch_);
    disconnect(codeWatch_);
    session_ = controller_.pairing();
    if (session_) {
        phaseWatch_ = connect(session_.get(), &PairingSession::phaseChanged, this, [this] {
            render();
            // The message takes the code's place while the focus stays where it was: a reader
            // would not hear that the request expired or was declined.
            if (const std::optional<PairingMessageContent> shown = pairingMessageContent(session_.get())) {
                announcer_->say(spokenText(shown->title, shown->message.value_or(QString())));
            }
        });
        codeWatch_ = connect(session_.get(), &PairingSession::codeChanged, this, &PairingPanel::render);
    }
    render();
}

void PairingPanel::render() {
    const std::optional<PairingMessageContent> shown = pairingMessageContent(session_.get());
    QWidget* next = nullptr;
    PairingCodeContent* code = nullptr;
    PairingMessage* message = nullptr;
    if (shown) {
        message = new PairingMessage(*shown, this);
        next = message;
    } else {
        // An empty result means a session exists and is in showingCode, so session_ can be
        // dereferenced here.
        const QString link = QString::fromStdString(session_->link().value_or(std::string()));
        // A null image is tried again on the next render even if the link is the same; an
        // unchanged link with a finished image reuses it.
        if (link != drawnLink_ || drawnImage_.isNull()) {
            drawnLink_ = link;
            drawnImage_ = link.isEmpty() ? QImage() : QRCodeCard::renderImage(link, qrScale);
        }
        code = new PairingCodeContent(
            *session_, drawnImage_, qrSize_, [clock = controller_.clock()] { return clock->now(); }, this);
        next = code;
    }
    // The old child is deleted at once, which also takes it out of the layout and ends a fade
    // still running, as effect and animation are its children. code_ and message_ are reassigned
    // right after, so neither accessor keeps a pointer to the deleted widget.
    delete content_;
    content_ = next;
    code_ = code;
    message_ = message;
    layout_->addWidget(next);

    // The new content fades in, the way a phase change eases in.
    auto* fade = new QGraphicsOpacityEffect(next);
    // Fully transparent from the start, so the content does not flash before the animation's first
    // step.
    fade->setOpacity(0);
    next->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", next);
    animation->setDuration(350);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    // Drops the effect when done: an opacity effect renders its widget off screen.
    connect(animation, &QPropertyAnimation::finished, next, [next] { next->setGraphicsEffect(nullptr); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace vantorel
