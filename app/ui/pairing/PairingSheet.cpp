#include "app/ui/pairing/PairingSheet.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/Divider.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/ScreenCaptureExclusion.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/pairing/PairingLinkButtons.h"
#include "app/ui/pairing/PairingPanel.h"

#include <QAccessible>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorel {

PairingSheet::PairingSheet(ReceiverController& controller, QWidget* parent,
                           std::function<bool()> readerListening)
    : QDialog(parent), controller_(controller),
      readerListening_(readerListening ? std::move(readerListening)
                                       : [] { return QAccessible::isActive(); }) {
    setWindowTitle(tr("Pair iPhone"));
    setWindowModality(Qt::WindowModal);
    // The code and the link must stay out of screenshots and screen sharing where the desktop
    // allows it.
    new ScreenCaptureExclusion(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* header = new QVBoxLayout;
    header->setContentsMargins(24, 24, 24, 18);
    header->setSpacing(4);
    auto* title = new QLabel(this);
    setPlainText(*title, tr("Pair iPhone"));
    QFont titleFont = textStyleFont(TextStyle::title2);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    header->addWidget(title);
    auto* subtitle = new QLabel(this);
    setPlainText(
        *subtitle,
        tr("Scan this code with Vantorel for iPhone. Pairing needs your approval on this computer."));
    subtitle->setFont(textStyleFont(TextStyle::body));
    setForeground(*subtitle, secondaryText(palette()));
    subtitle->setWordWrap(true);
    header->addWidget(subtitle);
    root->addLayout(header);

    auto* panelRow = new QVBoxLayout;
    panelRow->setContentsMargins(24, 0, 24, 0);
    panel_ = new PairingPanel(controller_, qrSize, this);
    panel_->setMinimumHeight(panelMinimumHeight);
    panelRow->addWidget(panel_);
    root->addLayout(panelRow);

    root->addSpacing(20);
    root->addWidget(regionSeparator(QFrame::HLine, this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(24, 14, 24, 14);
    footer->setSpacing(10);
    buttons_ = new PairingLinkButtons(controller_, this);
    footer->addWidget(buttons_, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    cancel_ = new QPushButton(tr("Cancel"), this);
    done_ = new QPushButton(tr("Done"), this);
    // Return answers Done alone; Escape cancels through the dialog itself.
    cancel_->setAutoDefault(false);
    done_->setAutoDefault(false);
    done_->setDefault(true);
    footer->addWidget(cancel_, 0, Qt::AlignVCenter);
    footer->addWidget(done_, 0, Qt::AlignVCenter);
    root->addLayout(footer);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);

    connect(&controller_, &ReceiverController::pairingChanged, this, &PairingSheet::follow);
    // The presenter (or the main window closing) takes the sheet away through the flag.
    connect(&controller_, &ReceiverController::isPairingSheetPresentedChanged, this, [this] {
        if (!controller_.isPairingSheetPresented() && isVisible()) {
            reject();
        }
    });
    follow();
    wasPaired_ = sessionPaired();
    fitHeight();
}

PairingSheet::~PairingSheet() = default;

bool PairingSheet::sessionPaired() const {
    return session_ && session_->phase() == PairingSession::Phase::paired;
}

void PairingSheet::follow() {
    disconnect(phaseWatch_);
    session_ = controller_.pairing();
    if (session_) {
        phaseWatch_ = connect(session_.get(), &PairingSession::phaseChanged, this, &PairingSheet::phaseMoved);
    }
    phaseMoved();
}

void PairingSheet::phaseMoved() {
    const bool paired = sessionPaired();
    // Only a change to paired while open closes the sheet, never the value it was opened with.
    // A screen reader's user keeps it until Done: a reader some seconds behind would otherwise
    // come to "Paired with …" after the sheet, and the words with it, were gone.
    if (started_ && paired && !wasPaired_ && !readerListening_()) {
        closeTimers_.push_back(controller_.scheduler()->schedule(closeDelay, [this] { accept(); }));
    }
    wasPaired_ = paired;
    cancel_->setVisible(!paired);
    done_->setVisible(paired);
    fitHeight();
}

void PairingSheet::fitHeight() {
    // As tall as the content needs at the fixed width; the panel's height changes with the phase.
    layout()->activate();
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(sheetWidth)
                                                     : layout()->totalSizeHint().height();
    setFixedSize(sheetWidth, std::max(height, layout()->totalMinimumSize().height()));
}

void PairingSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Once per opening: a window manager showing the sheet again (after a minimise) starts
    // nothing.
    if (event->spontaneous() || started_) {
        return;
    }
    started_ = true;
    wasPaired_ = sessionPaired();
    controller_.startPairing();
}

void PairingSheet::done(int result) {
    // A pending close must not reach a sheet opened again.
    closeTimers_.clear();
    const bool wasOpen = started_ || isVisible();
    started_ = false;
    QDialog::done(result);
    if (wasOpen) {
        controller_.setIsPairingSheetPresented(false);
        controller_.cancelPairing();
    }
}

} // namespace vantorel
