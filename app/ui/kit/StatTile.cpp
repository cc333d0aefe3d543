#include "app/ui/kit/StatTile.h"

#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/kit/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace vantorel {

StatTile::StatTile(std::int64_t value, const QString& title, const QString& symbol, const QColor& tint,
                   QWidget* parent)
    : Card(16, parent), value_(value), symbol_(symbol), title_(new QLabel(this)),
      valueLabel_(new QLabel(this)) {
    contentLayout()->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setSpacing(5);
    const QFont small = textStyleFont(TextStyle::subheadline);
    const int side = QFontMetrics(small).height();
    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcons::tinted(symbol, QSize(side, side), tint, devicePixelRatioF()));
    icon->setFixedSize(side, side);
    title_->setFont(small);
    setPlainText(*title_, title);
    setForeground(*title_, secondaryText(palette()));
    header->addWidget(icon, 0, Qt::AlignVCenter);
    header->addWidget(title_, 1, Qt::AlignVCenter);
    contentLayout()->addLayout(header);

    QFont large = textStyleFont(TextStyle::largeTitle);
    large.setWeight(QFont::Bold);
    valueLabel_->setFont(large);
    valueLabel_->setTextFormat(Qt::PlainText);
    contentLayout()->addWidget(valueLabel_);
    setValue(value);
    setAccessibleName(title);
}

void StatTile::setValue(std::int64_t value) {
    value_ = value;
    valueLabel_->setText(valueText());
    setAccessibleDescription(valueText());
}

QString StatTile::title() const {
    return title_->text();
}

QString StatTile::valueText() const {
    return QLocale().toString(static_cast<qlonglong>(value_));
}

} // namespace vantorel
