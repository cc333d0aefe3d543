/*
 * Builds a card with a tinted header above a large number and keeps the number, its text and its
 * accessible description in step. Each change goes through setValue(), which stores the value
 * before valueText() formats it.
 */
#include "app/ui/kit/StatTile.h"

#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/TabularText.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/kit/TintedIconLabel.h"

#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace vantorel {

StatTile::StatTile(std::int64_t value, const QString& title, const QString& symbol, const QColor& tint,
                   QWidget* parent)
    : Card(16, parent), value_(value), symbol_(symbol), header_(nullptr),
      valueLabel_(new TabularLabel(this)) {
    contentLayout()->setSpacing(6);
    header_ = new TintedIconLabel(title, symbol, tint, textStyleFont(TextStyle::subheadline), this);
    setForeground(*header_->titleLabel(), secondaryText(palette()));
    contentLayout()->addWidget(header_);

    QFont large = textStyleFont(TextStyle::largeTitle);
    large.setWeight(QFont::Bold);
    valueLabel_->setFont(large);
    valueLabel_->setTextFormat(Qt::PlainText);
    contentLayout()->addWidget(valueLabel_);
    // Fills label and description the same way as later updates do; valueLabel_ must exist by now.
    setValue(value);
    setAccessibleName(title);
}

void StatTile::setValue(std::int64_t value) {
    value_ = value;
    valueLabel_->setText(valueText());
    setAccessibleDescription(valueText());
}

QString StatTile::title() const {
    return header_->title();
}

QString StatTile::valueText() const {
    // Grouping follows the default locale: 1234567 reads "1,234,567" in US English. The cast
    // selects a 64-bit overload.
    return QLocale().toString(static_cast<qlonglong>(value_));
}

} // namespace vantorel
