/*
 * Runs the two buttons that copy the pairing link and ask for a new code. follow() tracks the
 * controller's current session, and render() redraws both buttons from that session and the
 * copied_ flag, so a change of session, phase, code or flag ends in render(). Copying sets the
 * flag, and a scheduled reset clears it after copiedDuration. regenerate() only passes the request
 * on; the buttons change when the controller or the session signals.
 */
#include "app/ui/pairing/PairingLinkButtons.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/pairing/PairingTexts.h"
#include "app/ui/system/Announcer.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>

#include <algorithm>

namespace vantorel {
namespace {

void setSymbol(QPushButton& button, const QString& symbol) {
    const QSize side(16, 16);
    button.setIconSize(side);
    QIcon icon;
    // Pixmaps have fixed colours, so the enabled and disabled states each get their own in the
    // matching palette colour.
    icon.addPixmap(SymbolIcons::tinted(symbol, side,
                                       button.palette().color(QPalette::Active, QPalette::ButtonText),
                                       button.devicePixelRatioF()),
                   QIcon::Normal);
    icon.addPixmap(SymbolIcons::tinted(symbol, side,
                                       button.palette().color(QPalette::Disabled, QPalette::ButtonText),
                                       button.devicePixelRatioF()),
                   QIcon::Disabled);
    button.setIcon(icon);
}

} // namespace

PairingLinkButtons::PairingLinkButtons(ReceiverController& controller, QWidget* parent)
    : QWidget(parent), controller_(controller), copy_(new QPushButton(this)),
      regenerate_(new QPushButton(this)), announcer_(new Announcer(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(copy_);
    row->addWidget(regenerate_);
    for (QPushButton* button : {copy_, regenerate_}) {
        // Return belongs to the window's own default button.
        button->setAutoDefault(false);
    }
    setPlainToolTip(*copy_,
                    tr("Copy the pairing link, then tap Paste on the Computer tab of Vantorel on your "
                       "iPhone."));
    regenerate_->setText(tr("Regenerate"));
    connect(copy_, &QPushButton::clicked, this, &PairingLinkButtons::copyLink);
    connect(regenerate_, &QPushButton::clicked, this, &PairingLinkButtons::regenerate);
    connect(&controller_, &ReceiverController::pairingChanged, this, &PairingLinkButtons::follow);
    // Called last, since it renders into the buttons and needs them set up; it also picks up a
    // session that already exists.
    follow();
}

PairingLinkButtons::~PairingLinkButtons() = default;

QString PairingLinkButtons::copySymbol() const {
    return copied_ ? QStringLiteral("checkmark") : QStringLiteral("link");
}

void PairingLinkButtons::follow() {
    // The old session's connections go first, or it would keep triggering renders. On the first
    // call both handles are empty and this does nothing.
    disconnect(phaseWatch_);
    disconnect(codeWatch_);
    session_ = controller_.pairing();
    if (session_) {
        phaseWatch_ =
            connect(session_.get(), &PairingSession::phaseChanged, this, &PairingLinkButtons::render);
        codeWatch_ = connect(session_.get(), &PairingSession::codeChanged, this, &PairingLinkButtons::render);
    }
    render();
}

void PairingLinkButtons::render() {
    // The session may be null here, so linkButtonStates has to decide the states for that case
    // too.
    const LinkButtonStates states = linkButtonStates(session_.get());
    copy_->setEnabled(states.copyEnabled);
    regenerate_->setEnabled(states.regenerateEnabled);
    const QString shown = copied_ ? tr("Copied") : tr("Copy Link");
    const QString other = copied_ ? tr("Copy Link") : tr("Copied");
    copy_->setText(shown);
    // As wide for either label, so Regenerate beside it stays put while "Copied" shows.
    const QFontMetrics metrics(copy_->font());
    // Say the labels measure 60 and 42 with 38 of padding: "Copy Link" gives 98 + 0 and "Copied"
    // gives 80 + 18, so both come to 98.
    copy_->setMinimumWidth(copy_->sizeHint().width() +
                           std::max(0, metrics.horizontalAdvance(other) - metrics.horizontalAdvance(shown)));
    setSymbol(*copy_, copySymbol());
    setSymbol(*regenerate_, QStringLiteral("arrow.clockwise"));
}

void PairingLinkButtons::copyLink() {
    // With no session or no link nothing is copied, and the label must not claim otherwise.
    if (!session_ || !session_->link()) {
        return;
    }
    controller_.pairingClipboard().copy(*session_->link());
    setCopied(true);
    // A reader does not speak the focused button's new label; every copy is told.
    announcer_->say(tr("Link copied"));
    // Every copy has its own reset; a later copy does not put off an earlier one's.
    copiedResets_.push_back(controller_.scheduler()->schedule(copiedDuration, [this] {
        // After two quick copies the first reset turns the label back, and the second finds the
        // flag already false.
        setCopied(false);
        // The resets share one delay and so run in the order they were made: the front entry is
        // the one now running.
        copiedResets_.pop_front();
    }));
}

void PairingLinkButtons::regenerate() {
    controller_.regeneratePairing();
}

void PairingLinkButtons::setCopied(bool copied) {
    // Repeated values stop here, so a second copy while "Copied" shows does not redraw.
    if (copied != copied_) {
        copied_ = copied;
        render();
    }
}

void PairingLinkButtons::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The symbols are drawn in the palette's colours.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
        render();
    }
}

} // namespace vantorel
