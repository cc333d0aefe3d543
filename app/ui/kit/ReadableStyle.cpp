#include "app/ui/kit/ReadableStyle.h"

#include "app/ui/kit/KitColors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusFrame>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>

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

bool ringed(const QStyleOption* option, const QWidget* widget) {
    return qobject_cast<const QFocusFrame*>(widget) != nullptr ||
           (option != nullptr && qobject_cast<const QFocusFrame*>(option->styleObject) != nullptr);
}

// Lists and tab bars show which row or tab has the focus, not the whole view: a ring round a
// list would say nothing of the row Space acts on, and these often sit at a window's edge.
bool ringsItsCurrentItem(const QWidget* widget) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
        return view->currentIndex().isValid();
    }
    return qobject_cast<const QTabBar*>(widget) != nullptr;
}

void drawRing(QPainter& painter, const QRectF& outer, const QColor& colour) {
    const qreal half = ReadableStyle::focusRingWidth / 2.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, ReadableStyle::focusRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outer.adjusted(half, half, -half, -half), 4, 4);
    painter.restore();
}

} // namespace

ReadableStyle::ReadableStyle() : QProxyStyle(copyOfStyleInUse()) {}

QColor ReadableStyle::focusRingColour(const QPalette& palette) {
    QColor colour = aimedOutline(tintColor(Tint::accent, palette), palette);
    // It also rings tabs and buttons from inside, on the shades styles fill them with.
    const QColor button = palette.color(QPalette::Button);
    for (int round = 0; round < 2; ++round) {
        for (const QColor& fill : {button, button.lighter(125), button.darker(110)}) {
            colour = contrasting(colour, fill, outlineAim);
        }
    }
    return colour;
}

void ReadableStyle::polish(QApplication* application) {
    QProxyStyle::polish(application);
    disconnect(application, &QApplication::focusChanged, this, nullptr);
    connect(application, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
}

void ReadableStyle::unpolish(QApplication* application) {
    disconnect(application, &QApplication::focusChanged, this, nullptr);
    if (ring_) {
        ring_->setWidget(nullptr);
    }
    QProxyStyle::unpolish(application);
}

void ReadableStyle::follow(QWidget* focused) {
    // A combo box's open list is the combo box still, marked by its own selection.
    const bool ringable = focused != nullptr && !focused->isWindow() && !ringsItsCurrentItem(focused) &&
                          !focused->window()->inherits("QComboBoxPrivateContainer");
    if (!ringable) {
        if (ring_) {
            ring_->setWidget(nullptr);
        }
        return;
    }
    if (!ring_) {
        // Owned by the window it rings in; it moves to the next one with the focus.
        ring_ = new QFocusFrame(focused->window());
        ring_->setObjectName(QStringLiteral("vantorel_focus_ring"));
    }
    ring_->setWidget(focused);
}

void ReadableStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    if (element == CE_TabBarTab && option != nullptr && painter != nullptr) {
        QProxyStyle::drawControl(element, option, painter, widget);
        // Styles ring the chosen tab's title faintly, or not at all; this ring keeps inside the
        // tab's own frame and its shading.
        if (widget != nullptr && widget->hasFocus() && option->state.testFlag(State_Selected)) {
            drawRing(*painter, QRectF(option->rect).adjusted(3, 3, -3, -3), focusRingColour(option->palette));
        }
        return;
    }
    if (element != CE_FocusFrame || option == nullptr || painter == nullptr) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // Where the room around the control is cut off (at a window's or a scrolled view's edge), the
    // ring comes inside it rather than lose a side.
    QRect ring = option->rect;
    if (widget != nullptr && widget->parentWidget() != nullptr) {
        ring &= widget->parentWidget()->rect().translated(-widget->pos());
    }
    drawRing(*painter, QRectF(ring), focusRingColour(option->palette));
}

int ReadableStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    // Item views lay out their text by these margins too: only the ring's own are changed.
    if ((metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin) && ringed(option, widget)) {
        return focusRingWidth;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int ReadableStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                             QStyleHintReturn* returnData) const {
    if (hint == SH_FocusFrame_AboveWidget) {
        // Above the control in its window, so no card or row it sits in cuts the ring off.
        return 1;
    }
    if (hint == SH_FocusFrame_Mask && ringed(option, widget)) {
        return 0; // it lets the mouse through anyway, and may draw inside the control
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void ReadableStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    if ((element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton) && option != nullptr &&
        painter != nullptr) {
        drawIndicator(element, *option, *painter);
        return;
    }
    if (const auto* view = qobject_cast<const QAbstractItemView*>(widget);
        view != nullptr && element == PE_FrameFocusRect && option != nullptr && painter != nullptr &&
        view->currentIndex().isValid()) {
        // Round the whole row, not only its text. A chosen row's fill may reach its edge or stop
        // short of it: the ring's colour outside, the selection's text colour inside, one of them
        // stands out on whatever lies under it.
        const QRectF row = QRectF(view->visualRect(view->currentIndex()));
        drawRing(*painter, row, focusRingColour(option->palette));
        if (option->state.testFlag(State_Selected)) {
            const qreal inner = focusRingWidth;
            drawRing(*painter, row.adjusted(inner, inner, -inner, -inner),
                     option->palette.color(QPalette::HighlightedText));
        }
        return;
    }
    if (element == PE_FrameFocusRect && widget != nullptr) {
        return; // the ring round the control shows it; a second, dotted mark only clutters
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
