/*
 * Builds the whole widget in the constructor: a spinner or badge, then the title, then the
 * explanation if the content has one. Nothing is rebuilt later, so a new phase needs a new widget,
 * and the badge tint and message colour are those of the palette at construction.
 */
#include "app/ui/pairing/PairingMessage.h"

#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/SpokenText.h"
#include "app/ui/kit/StatusBadge.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/pairing/ActivitySpinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace vantorel {

PairingMessage::PairingMessage(PairingMessageContent content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)) {
    setMinimumHeight(minimumHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // This stretch and the equal one at the end keep the block centred vertically when the widget
    // is taller than its content.
    column->addStretch(1);

    // An empty symbol selects the spinner. Its frame is as high as the size given to the badge, so
    // the title starts at the same level either way.
    if (content_.symbol.isEmpty()) {
        auto* frame = new QWidget(this);
        frame->setFixedHeight(badgeSize);
        auto* centre = new QVBoxLayout(frame);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addWidget(new ActivitySpinner(32, frame), 0, Qt::AlignCenter);
        column->addWidget(frame);
    } else {
        column->addWidget(
            new StatusBadge(content_.symbol, tintColor(content_.tint, palette()), badgeSize, false, this), 0,
            Qt::AlignHCenter);
    }

    title_ = new QLabel(this);
    setPlainText(*title_, content_.title);
    QFont titleFont = textStyleFont(TextStyle::title3);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    title_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    title_->setWordWrap(true);
    column->addWidget(title_);

    // Without a message message_ stays null, and callers of messageLabel() must expect that.
    if (content_.message) {
        message_ = new QLabel(this);
        setPlainText(*message_, *content_.message);
        message_->setFont(textStyleFont(TextStyle::body));
        setForeground(*message_, secondaryText(palette()));
        message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        message_->setWordWrap(true);
        message_->setMaximumWidth(messageWidth);
        message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // As wide as it may be, centred: a wrapped label placed with an alignment would keep
        // its guessed width and lose lines.
        auto* centred = new QHBoxLayout;
        // The label has the only stretch factor, so it grows first; past its maximum the side
        // spacers share the rest. A row 572 wide gives the label 460 and leaves 56 on either side.
        centred->addStretch(0);
        centred->addWidget(message_, 1);
        centred->addStretch(0);
        column->addLayout(centred);
    }
    column->addStretch(1);

    // Read as one: symbol, title and message.
    setAccessibleName(spokenText(content_.title, content_.message.value_or(QString())));
}

} // namespace vantorel
