/*
 * Lays out a title and an optional control on one line, aligned by their text baselines, with the
 * same inset on both sides.
 */
#include "app/ui/kit/SectionHeader.h"

#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>

namespace vantorel {

SectionHeader::SectionHeader(const QString& title, QWidget* trailing, QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), trailing_(trailing) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(inset, 0, inset, 0);
    title_->setFont(textStyleFont(TextStyle::headline));
    setPlainText(*title_, title);
    row->addWidget(title_, 0, Qt::AlignBaseline);
    // The stretch takes the spare width, which pushes the control to the far end.
    row->addStretch(1);
    if (trailing_ != nullptr) {
        row->addWidget(trailing_, 0, Qt::AlignBaseline);
    }
}

QString SectionHeader::title() const {
    return title_->text();
}

} // namespace vantorel
