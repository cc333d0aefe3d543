/*
 * Turns a scan's result into a symbol, a colour and a short text, for a widget of its own and for
 * table cells. Two free functions choose symbol and colour for both, so a change there shows in
 * both places. In the widget, each setter stores its values and calls render(), which rebuilds
 * text, text colour and icon from the stored fields. The delegate stores nothing: it reads the
 * result from the model on each paint and draws over the cell the style drew.
 */
#include "app/ui/kit/ResultLabel.h"

#include "app/ui/kit/AppAssets.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/LogOutcome.h"
#include "app/ui/kit/SymbolIcons.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace vantorel {
namespace {

// The label and the delegate share both sizes; a cell's text starts 14 + 5 = 19 pixels in, past
// the symbol.
constexpr int symbolSide = 14;
constexpr int gap = 5;

} // namespace

QString resultSymbol(AckResult result) {
    switch (result) {
    case AckResult::typed:
    case AckResult::duplicate:
        return QStringLiteral("checkmark.circle.fill");
    case AckResult::logged:
        return QStringLiteral("exclamationmark.triangle.fill");
    case AckResult::rejected:
        return QStringLiteral("xmark.octagon.fill");
    }
    // Reached only by a value outside the cases above, which the delegate's cast from int can
    // yield.
    return {};
}

QColor resultColour(AckResult result, const QPalette& palette, bool emphasized) {
    QColor normal;
    switch (result) {
    case AckResult::typed:
    case AckResult::duplicate:
        normal = tintColor(Tint::accent, palette);
        break;
    case AckResult::logged:
        normal = tintColor(Tint::orange, palette);
        break;
    case AckResult::rejected:
        normal = tintColor(Tint::red, palette);
        break;
    }
    return selectionForeground(palette, emphasized, normal);
}

ResultLabel::ResultLabel(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(gap);
    icon_ = new QLabel(this);
    icon_->setFixedSize(symbolSide, symbolSide);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setWordWrap(false);
    row->addWidget(icon_);
    row->addWidget(title_, 1);
    // render() uses both labels, so it has to come after they are made.
    render();
}

void ResultLabel::setResult(AckResult result, const std::optional<AckReason>& reason,
                            const std::optional<LogNote>& note) {
    result_ = result;
    reason_ = reason;
    note_ = note;
    render();
}

void ResultLabel::setShowsReason(bool showsReason) {
    showsReason_ = showsReason;
    render();
}

void ResultLabel::setEmphasized(bool emphasized) {
    emphasized_ = emphasized;
    render();
}

QString ResultLabel::text() const {
    return title_->text();
}

void ResultLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The icon's pixmap has its colour baked in, so a new palette needs a new pixmap. render()
    // sets the palette of title_ alone, which does not send this event here again.
    if (event->type() == QEvent::PaletteChange) {
        render();
    }
}

void ResultLabel::render() {
    title_->setText(showsReason_ ? resultText(result_, reason_, note_) : title(outcome(result_)));
    QPalette textPalette = title_->palette();
    // The normal colour is read from this widget's palette, because title_'s own may still hold
    // the one an earlier emphasized render set.
    textPalette.setColor(QPalette::WindowText,
                         selectionForeground(palette(), emphasized_, palette().color(QPalette::WindowText)));
    title_->setPalette(textPalette);
    icon_->setPixmap(
        SymbolIcons::tinted(symbol(), QSize(symbolSide, symbolSide), symbolColour(), devicePixelRatioF()));
}

ResultLabelDelegate::ResultLabelDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void ResultLabelDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // The text is kept aside before it is cleared, so that the style draws the cell without text
    // or icon and both can be painted below.
    const QString text = item.text;
    item.text.clear();
    item.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    // A selected row is drawn on the highlight colour, focused or not; an accent symbol
    // would vanish into it.
    const bool emphasized = option.state.testFlag(QStyle::State_Selected);
    const auto result = static_cast<AckResult>(index.data(resultRole).toInt());
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    // QRect::center() rounds down for even heights, hence the + 1: in a cell 24 high from 0 the
    // centre is 11, the symbol starts at 11 - 7 + 1 = 5 and leaves 5 pixels above and below.
    const QRect symbolRect(area.left(), area.center().y() - symbolSide / 2 + 1, symbolSide, symbolSide);
    painter->drawPixmap(symbolRect.topLeft(),
                        SymbolIcons::tinted(resultSymbol(result), QSize(symbolSide, symbolSide),
                                            resultColour(result, option.palette, emphasized),
                                            painter->device()->devicePixelRatioF()));
    const QRect textRect = area.adjusted(symbolSide + gap, 0, 0, 0);
    const QColor textColour = option.state.testFlag(QStyle::State_Selected)
                                  ? option.palette.color(QPalette::HighlightedText)
                                  : option.palette.color(QPalette::Text);
    painter->save();
    painter->setPen(textColour);
    painter->setFont(item.font);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      item.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
}

QSize ResultLabelDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(size.width() + symbolSide + gap);
    size.setHeight(std::max(size.height(), symbolSide + 4));
    return size;
}

} // namespace vantorel
