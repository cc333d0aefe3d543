#include "app/ui/kit/ReadableStyle.h"

#include "app/ui/kit/KitColors.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace vantorel {
namespace {

QStyle* copyOfStyleInUse() {
    const QString name = QApplication::style() != nullptr ? QApplication::style()->name() : QString();
    QStyle* copy = name.isEmpty() ? nullptr : QStyleFactory::create(name);
    return copy != nullptr ? copy : QStyleFactory::create(QStringLiteral("Fusion"));
}

// Where a thin outline curves, antialiasing blends its pixels with what lies beside it: radio
// rings in colours picked at exactly 3:1 measured 2.4-2.9 at 1x. Outlines are two device pixels
// wide at least and aimed well above 3:1, so every part of a ring stays above it.
constexpr qreal thinnestOutlinePixels = 2;
constexpr double outlineAim = textContrast;

QColor aimedOutline(QColor colour, const QPalette& palette) {
    // Moving away from one background can bring it nearer another; a second round settles it.
    for (int round = 0; round < 2; ++round) {
        for (const QColor& background : textBackgrounds(palette)) {
            colour = contrasting(colour, background, outlineAim);
        }
    }
    return colour;
}

void drawIndicator(QStyle::PrimitiveElement element, const QStyleOption& option, QPainter& painter) {
    const QPalette& palette = option.palette;
    const bool on = option.state.testFlag(QStyle::State_On);
    const bool partly = option.state.testFlag(QStyle::State_NoChange);
    const bool filled = on || partly;
    const qreal ratio = painter.device() != nullptr ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal pen = std::max(1.5, thinnestOutlinePixels / ratio);
    const QRectF box = QRectF(option.rect).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    const bool radio = element == QStyle::PE_IndicatorRadioButton;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!option.state.testFlag(QStyle::State_Enabled)) {
        painter.setOpacity(0.45);
    }
    // Chosen: the accent filled in, outlined so it stands out on the window too; empty: the
    // view's base inside a clear outline.
    const QColor fill = filled ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base);
    QColor outline =
        aimedOutline(filled ? tintColor(Tint::accent, palette) : controlOutline(palette), palette);
    if (option.state.testFlag(QStyle::State_Sunken)) {
        outline = outline.lightnessF() > 0.5 ? outline.darker(115) : outline.lighter(115);
    }
    painter.setPen(QPen(outline, pen));
    painter.setBrush(fill);
    if (radio) {
        painter.drawEllipse(box);
    } else {
        painter.drawRoundedRect(box, 3, 3);
    }

    if (filled) {
        const QColor mark = palette.color(QPalette::HighlightedText);
        const QRectF inner = box.adjusted(box.width() * 0.25, box.height() * 0.25, -box.width() * 0.25,
                                          -box.height() * 0.25);
        if (radio) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(mark);
            painter.drawEllipse(inner.adjusted(inner.width() * 0.1, inner.height() * 0.1,
                                               -inner.width() * 0.1, -inner.height() * 0.1));
        } else {
            painter.setPen(QPen(mark, std::max(1.5, box.width() / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            QPainterPath path;
            if (partly && !on) {
                path.moveTo(inner.left(), inner.center().y());
                path.lineTo(inner.right(), inner.center().y());
            } else {
                path.moveTo(inner.left(), inner.center().y());
                path.lineTo(inner.left() + inner.width() * 0.4, inner.bottom());
                path.lineTo(inner.right(), inner.top());
            }
            painter.drawPath(path);
        }
    }
    painter.restore();
}

} // namespace

ReadableStyle::ReadableStyle() : QProxyStyle(copyOfStyleInUse()) {}

void ReadableStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    if ((element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) && option != nullptr &&
        painter != nullptr) {
        drawIndicator(element, *option, *painter);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

QSize ReadableStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                      const QWidget* widget) const {
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    if (type == CT_PushButton) {
        const int frame = pixelMetric(PM_DefaultFrameWidth, option, widget);
        size.setWidth(std::max(size.width(), contents.width() + 2 * (buttonSidePadding + frame)));
    }
    return size;
}

} // namespace vantorel
