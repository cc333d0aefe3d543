/*
 * Paints a rounded card holding the app icon, the product name and a switch in its on position.
 * The positions are worked out as if the layout ran left to right, and placed() mirrors them when
 * it does not. Painting asks the same switchRect() and knobRect() that callers can read, so the
 * drawing and the reported geometry agree. The size is fixed once, in the constructor, from the
 * font's height.
 */
#include "app/ui/welcome/PermissionSwitchIllustration.h"

#include "app/ui/kit/AppAssets.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/welcome/WelcomeAccessibility.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vantorel {
namespace {

constexpr qreal iconSide = 28;
constexpr qreal switchWidth = 38;
constexpr qreal switchHeight = 22;
constexpr qreal inset = 14;

QFont nameFont() {
    QFont font = textStyleFont(TextStyle::body);
    font.setWeight(QFont::Medium);
    return font;
}

} // namespace

PermissionSwitchIllustration::PermissionSwitchIllustration(QWidget* parent) : QWidget(parent) {
    markDecorative(*this);
    setFixedSize(sizeHint());
}

QSize PermissionSwitchIllustration::sizeHint() const {
    // The tallest of icon, switch and text sets the height, with 10 above and below. For a text
    // height of 20 the icon wins and the card is 28 + 20 = 48 high; a larger font makes it grow.
    const qreal content = std::max({iconSide, switchHeight, qreal(QFontMetricsF(nameFont()).height())});
    return {320, static_cast<int>(std::ceil(content + 20))};
}

QRectF PermissionSwitchIllustration::placed(qreal left, qreal top, qreal width, qreal height) const {
    if (layoutDirection() == Qt::RightToLeft) {
        // Keeps the distance to the edge but swaps the side: in a width of 320 the switch at 268,
        // 38 wide, moves to 320 - 268 - 38 = 14.
        left = this->width() - left - width;
    }
    return {left, top, width, height};
}

QRectF PermissionSwitchIllustration::switchRect() const {
    return placed(width() - inset - switchWidth, (height() - switchHeight) / 2, switchWidth, switchHeight);
}

QRectF PermissionSwitchIllustration::knobRect() const {
    const QRectF track = switchRect();
    const qreal side = switchHeight - 4;
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    // The track is already mirrored, so only its end is chosen here. Left to right the track ends
    // at 306 and the knob starts at 306 - 2 - 18 = 286.
    const qreal left = rightToLeft ? track.left() + 2 : track.right() - 2 - side;
    return {left, track.top() + 2, side, side};
}

void PermissionSwitchIllustration::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath background;
    background.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(background, cardFill(palette()));

    const QRectF icon = placed(inset, (height() - iconSide) / 2, iconSide, iconSide);
    AppAssets::applicationIcon().paint(&painter, icon.toAlignedRect());

    // The product's name, as the system would list it: never translated.
    const QFont font = nameFont();
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::WindowText));
    const qreal nameLeft = inset + iconSide + 10;
    // The name gets what lies between icon and switch, less a gap of 24: 320 - 52 - 14 - 38 - 24 =
    // 192.
    const QRectF name = placed(nameLeft, 0, width() - nameLeft - inset - switchWidth - 24, height());
    painter.drawText(name, Qt::AlignVCenter | Qt::AlignLeading, QStringLiteral("Vantorel"));

    const QRectF track = switchRect();
    QPainterPath capsule;
    capsule.addRoundedRect(track, track.height() / 2, track.height() / 2);
    painter.fillPath(capsule, palette().color(QPalette::Highlight));
    const QRectF knob = knobRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 51));
    // A faint shadow, half a pixel larger than the knob and half a pixel lower. It must come
    // before the white knob, which covers all but its rim.
    painter.drawEllipse(knob.translated(0, 0.5).adjusted(-0.5, -0.5, 0.5, 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
}

} // namespace vantorel
