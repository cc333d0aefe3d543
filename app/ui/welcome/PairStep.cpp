/*
 * Shows either a paired view or a pairing view in a single content widget and swaps it when the
 * controller's devices or session call for the other. Device changes go straight to render; a
 * change of session goes through followSession, which first moves the phase connection to the new
 * session and then renders. The first time the page is shown it may also start a pairing offer by
 * itself.
 */
#include "app/ui/welcome/PairStep.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/ScreenCaptureExclusion.h"
#include "app/ui/welcome/StepHeader.h"
#include "app/ui/welcome/WelcomePresenter.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace vantorel {

PairStep::PairStep(ReceiverController& controller, const WelcomeServices& services, QWidget* parent)
    : QWidget(parent), controller_(controller), services_(services), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    connect(&controller_, &ReceiverController::devicesChanged, this, &PairStep::render);
    connect(&controller_, &ReceiverController::pairingChanged, this, &PairStep::followSession);
    followSession();
}

void PairStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again whenever the page is shown anew, but only the first one may start an
    // offer by itself.
    if (appeared_) {
        return;
    }
    appeared_ = true;
    // Like a task started on appearing: it runs after what brought the page here, so an
    // offer that was started on the way is not replaced.
    QTimer::singleShot(0, this, [this] {
        // Devices and session are read when the queued call runs, not when it was queued, so an
        // offer begun in between counts.
        if (pairStepStartsOffer(!controller_.devices().empty(), controller_.pairing() != nullptr)) {
            controller_.startPairing();
        }
    });
}

void PairStep::followSession() {
    // Drops the link to the previous session, so its late phase changes no longer redraw the page.
    // On the first call there is no connection yet and this does nothing.
    disconnect(phaseConnection_);
    if (const auto& session = controller_.pairing()) {
        phaseConnection_ = connect(session.get(), &PairingSession::phaseChanged, this, &PairStep::render);
    }
    render();
}

void PairStep::render() {
    const auto& devices = controller_.devices();
    const auto& session = controller_.pairing();
    const bool paired =
        pairStepShowsPaired(!devices.empty(), session ? std::optional(session->phase()) : std::nullopt);
    // Rebuilds on the first run or when the choice flips. Other phase and device changes keep the
    // existing widgets, so the pairing panel is not recreated under the user.
    if (!content_ || paired != showsPaired_) {
        build(paired);
    }
    if (paired) {
        // Set on each render and not just in build, because the last device can change while the
        // paired view stays up.
        header_->setMessage(pairedMessage(devices.back().name, devices.back().id()));
    }
}

void PairStep::build(bool paired) {
    showsPaired_ = paired;
    // The old content may hold the button being clicked right now.
    if (content_) {
        // Deletion waits for the event loop, so the old content is hidden and taken out of the
        // column at once, or it would still show beside the new one.
        content_->hide();
        column_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    // The old button goes away with the old content; the pointer stays null unless the paired view
    // makes a new one. The header pointer is replaced in both branches for the same reason.
    pairAnother_ = nullptr;
    if (paired) {
        header_ = new StepHeader(WelcomeStep::pair, tr("Your iPhone is paired"), {}, true, content_);
        column->addWidget(header_);
        pairAnother_ = new QPushButton(tr("Pair Another iPhone"), content_);
        connect(pairAnother_, &QPushButton::clicked, this, [this] { controller_.startPairing(); });
        column->addWidget(pairAnother_, 0, Qt::AlignLeft);
    } else {
        header_ = new StepHeader(WelcomeStep::pair, tr("Pair your iPhone"),
                                 tr("Scan the code with Vantorel for iPhone, then confirm on this computer."),
                                 false, content_);
        column->addWidget(header_);
        // The code on screen is a secret: the window stays out of capture while it shows.
        new ScreenCaptureExclusion(content_);
        // Both factories are optional and may return null; the page then simply goes without that
        // part. What they make gets the content widget as parent argument.
        if (services_.makePairingPanel) {
            if (QWidget* panel = services_.makePairingPanel(controller_, content_)) {
                column->addWidget(panel);
            }
        }
        if (services_.makeLinkButtons) {
            if (QWidget* buttons = services_.makeLinkButtons(controller_, content_)) {
                auto* row = new QHBoxLayout;
                row->setSpacing(10);
                row->addWidget(buttons);
                row->addStretch(1);
                column->addLayout(row);
            }
        }
    }
    column_->addWidget(content_);
}

} // namespace vantorel
