/*
 * Builds one row of an instruction list: a painted disc with the number, and a wrapping label
 * beside it. The constructor does all the layout, and the disc receives its number as finished
 * text, so it never changes afterwards. Both child widgets belong to the step through Qt's parent
 * ownership.
 */
#include "app/ui/kit/NumberedStep.h"

#include "app/ui/kit/AppAssets.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorel {
namespace {

// The disc's diameter, used for its fixed size and for both centring offsets, which must agree.
constexpr int discSide = 22;

class NumberDisc final : public QWidget {
  public:
    NumberDisc(QString number, QWidget* parent) : QWidget(parent), number_(std::move(number)) {
        setFixedSize(discSide, discSide);
        QFont font = textStyleFont(TextStyle::callout);
        font.setWeight(QFont::Bold);
        setFont(font);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The accent as a fill under the selection's text colour, as buttons are.
        painter.setBrush(palette().color(QPalette::Highlight));
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(AppAssets::accentForeground(palette()));
        painter.drawText(rect(), Qt::AlignCenter, number_);
    }

  private:
    QString number_;
};

} // namespace

NumberedStep::NumberedStep(std::int64_t number, const QString& text, QWidget* parent)
    : QWidget(parent), number_(number), text_(new QLabel(this)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* disc = new NumberDisc(numberText(), this);
    setPlainText(*text_, text);
    text_->setWordWrap(true);
    text_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // The disc's centre on the first line's centre, however many lines follow.
    const int lineHeight = text_->fontMetrics().height();
    // Whichever is shorter, disc or line, moves down by half the difference. A 16 pixel line gets
    // (22 - 16) / 2 = 3 above the text and the disc stays; a 30 pixel line leaves the text and
    // moves the disc down by 4.
    text_->setContentsMargins(0, std::max(0, (discSide - lineHeight) / 2), 0, 0);
    auto* discColumn = new QVBoxLayout;
    discColumn->setContentsMargins(0, std::max(0, (lineHeight - discSide) / 2), 0, 0);
    discColumn->addWidget(disc);
    // Takes up the height of further lines, so the disc stays at the top.
    discColumn->addStretch(1);
    row->addLayout(discColumn);
    row->addWidget(text_, 1, Qt::AlignTop);
    setAccessibleName(text);
}

QString NumberedStep::numberText() const {
    // The default locale decides the digits and the group separators.
    return QLocale().toString(static_cast<qlonglong>(number_));
}

QString NumberedStep::text() const {
    return text_->text();
}

} // namespace vantorel
