/*
 * Lays out a symbol and a title in a row, the symbol as a pixmap tinted once when the widget is
 * built.
 */
#include "app/ui/kit/TintedIconLabel.h"

#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/MarkedLabel.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>

namespace vantorel {

TintedIconLabel::TintedIconLabel(const QString& title, const QString& symbol, const QColor& tint,
                                 const QFont& font, QWidget* parent)
    : QWidget(parent), symbol_(symbol), tint_(tint), title_(new MarkedLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    // The symbol is a square as high as a line of the title's font, so it grows with the text.
    const int side = QFontMetrics(font).height();
    auto* icon = new QLabel(this);
    icon->setFixedSize(side, side);
    icon->setPixmap(
        SymbolIcons::tinted(symbol, QSize(side, side), symbolTint(tint, palette()), devicePixelRatioF()));
    title_->setFont(font);
    setPlainText(*title_, title);
    // Only the title has a stretch factor, so it takes all the spare width.
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(title_, 1, Qt::AlignVCenter);
}

QString TintedIconLabel::title() const {
    return title_->text();
}

} // namespace vantorel
