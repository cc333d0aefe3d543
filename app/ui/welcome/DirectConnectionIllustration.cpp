/*
 * Paints a fixed-size picture from a handful of layout constants: a rounded card, a device at
 * either end, a dotted line between them and a round badge with a lock. The size and the line's
 * place are both summed from the same constants, so a change to one moves the rest along. Painting
 * order matters: the badge comes after the line and covers its middle, and the lock comes last, on
 * top of the badge.
 */
#include "app/ui/welcome/DirectConnectionIllustration.h"

#include "app/ui/kit/AppAssets.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/welcome/WelcomeAccessibility.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

namespace vantorel {
namespace {

constexpr QSize phoneSize(40, 40);
constexpr QSize computerSize(46, 46);
constexpr int spacing = 14;
constexpr int badgeSide = 28;
constexpr int padX = 28;
constexpr int padY = 18;

} // namespace

QPainterPath dottedLinePath(const QRectF& rect) {
    QPainterPath path;
    path.moveTo(rect.left(), rect.center().y());
    path.lineTo(rect.right(), rect.center().y());
    return path;
}

DirectConnectionIllustration::DirectConnectionIllustration(QWidget* parent) : QWidget(parent) {
    markDecorative(*this);
    setFixedSize(sizeHint());
}

QSize DirectConnectionIllustration::sizeHint() const {
    // Left to right this is 28 + 40 + 14 + 120 + 14 + 46 + 28 = 290. The height is the tallest
    // element, 46, plus 18 above and below, so 82.
    const int width = padX + phoneSize.width() + spacing + lineWidth + spacing + computerSize.width() + padX;
    return {width, padY + std::max({phoneSize.height(), computerSize.height(), badgeSide}) + padY};
}

QRectF DirectConnectionIllustration::lineRect() const {
    // Starts at 28 + 40 + 14 = 82 and ends at 202, which leaves the same gap of 14 before the
    // computer at 216. The 3-high strip is centred on the middle, from 39.5 to 42.5, matching the
    // pen width used for the line.
    const qreal left = padX + phoneSize.width() + spacing;
    return {left, height() / 2.0 - 1.5, qreal(lineWidth), 3};
}

void DirectConnectionIllustration::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(background, cardFill(palette()));

    const QColor secondary = secondaryText(palette());
    const qreal ratio = devicePixelRatioF();
    const int middle = height() / 2;
    painter.drawPixmap(padX, middle - phoneSize.height() / 2,
                       SymbolIcons::tinted(QStringLiteral("iphone"), phoneSize, secondary, ratio));
    painter.drawPixmap(width() - padX - computerSize.width(), middle - computerSize.height() / 2,
                       SymbolIcons::tinted(QStringLiteral("laptopcomputer"), computerSize, secondary, ratio));

    // Round caps on near-empty dashes leave a dot every 7.1 points; Qt counts dashes in pen widths.
    QColor lineColour = palette().color(QPalette::WindowText);
    // Two opacities multiplied, giving 0.33.
    lineColour.setAlphaF(0.55 * 0.6);
    QPen pen(lineColour, 3, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    pen.setDashPattern({0.1 / 3, 7.0 / 3});
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.drawPath(dottedLinePath(lineRect()));

    // Centred on the line, not on the widget: the line's centre is x = 142, so the badge runs from
    // 128 to 156, while the widget's own centre is 145.
    const QRectF badge(lineRect().center().x() - badgeSide / 2.0, middle - badgeSide / 2.0, badgeSide,
                       badgeSide);
    // Otherwise the dotted pen would also outline the badge.
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette().color(QPalette::Highlight));
    painter.drawEllipse(badge);
    const QSize lock(13, 13);
    painter.drawPixmap(
        QPointF(badge.center().x() - lock.width() / 2.0, badge.center().y() - lock.height() / 2.0),
        SymbolIcons::tinted(QStringLiteral("lock.fill"), lock, AppAssets::accentForeground(palette()),
                            ratio));
}

} // namespace vantorel
