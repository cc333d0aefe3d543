/*
 * Lays out a pairing code: the QR card, and beside it the numbered steps, the countdown and the
 * address line. All of it is built once in the constructor from the session as it is then; the
 * session is not kept and none of its signals are connected here, so later changes need a new
 * widget or calls on the exposed parts. The ring alone goes on by itself, reading the clock it was
 * given.
 */
#include "app/ui/pairing/PairingCodeContent.h"

#include "app/controller/PairingSession.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/NumberedStep.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/pairing/CountdownRing.h"
#include "app/ui/pairing/PairingTexts.h"
#include "app/ui/pairing/QRCodeCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace vantorel {

PairingCodeContent::PairingCodeContent(const PairingSession& session, const QImage& qrImage, int qrSize,
                                       std::function<double()> now, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(28);
    card_ = new QRCodeCard(qrSize, this);
    card_->setImage(qrImage);
    row->addWidget(card_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(16);
    auto* steps = new QVBoxLayout;
    steps->setSpacing(10);
    std::int64_t number = 0;
    for (const QString& text : pairingSteps()) {
        auto* step = new NumberedStep(++number, text, this);
        steps_ << step;
        steps->addWidget(step);
    }
    column->addLayout(steps);

    // Without an expiry ring_ stays null, and the note about the time is left out with it.
    if (const std::optional<double> expiresAt = session.expiresAt()) {
        auto* countdown = new QHBoxLayout;
        countdown->setSpacing(12);
        // countdownTotal is 300 seconds, the 5 minutes the note below names; the two must change
        // together.
        ring_ = new CountdownRing(*expiresAt, countdownTotal, std::move(now), this);
        countdown->addWidget(ring_, 0, Qt::AlignVCenter);
        auto* note = new QLabel(this);
        setPlainText(*note, tr("The code works once, for 5 minutes."));
        note->setFont(textStyleFont(TextStyle::callout));
        setForeground(*note, secondaryText(palette()));
        note->setWordWrap(true);
        countdown->addWidget(note, 1, Qt::AlignVCenter);
        column->addLayout(countdown);
    }

    if (!session.hosts().empty()) {
        address_ = new QLabel(this);
        setPlainText(*address_, pairingAddressLine(session.hosts(), session.port()));
        // Set before the height limit below, which is measured from this font.
        address_->setFont(textStyleFont(TextStyle::caption));
        setForeground(*address_, secondaryText(palette()));
        address_->setWordWrap(true);
        address_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Two lines at most: three long IPv6 addresses would wrap further.
        address_->setMaximumHeight(2 * address_->fontMetrics().lineSpacing());
        column->addWidget(address_);
    }
    // Takes up the spare height, so the parts above stay together at the top.
    column->addStretch(1);
    row->addLayout(column, 1);
}

QStringList PairingCodeContent::stepTexts() const {
    QStringList texts;
    for (const NumberedStep* step : steps_) {
        texts << step->text();
    }
    return texts;
}

} // namespace vantorel
