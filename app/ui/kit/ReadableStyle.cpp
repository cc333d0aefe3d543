#include "app/ui/kit/ReadableStyle.h"

#include "app/ui/kit/KitColors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFocusFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>

#include <algorithm>
#include <optional>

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

const char* const cornersProperty = "vantorelFocusCorners";
const char* const insideProperty = "vantorelFocusInside";
// The ring's room round its control: the widest ring.
constexpr int frameMargin = ReadableStyle::insideRingWidth;

bool ringed(const QStyleOption* option, const QWidget* widget) {
    return qobject_cast<const QFocusFrame*>(widget) != nullptr ||
           (option != nullptr && qobject_cast<const QFocusFrame*>(option->styleObject) != nullptr);
}

// Tab bars show which tab has the focus, not the whole bar; they often sit at a window's edge.
bool ringsItsCurrentItem(const QWidget* widget) {
    return qobject_cast<const QTabBar*>(widget) != nullptr;
}

// A ring, as the control's own shape asks for it.
struct Mark {
    QRectF outer;   // the ring's outer edge, in the control
    qreal radius;   // of the outer edge
    int width;      // of the ring
    bool onFill;    // inside a chosen row or segment, on the selection's fill
};

void drawRing(QPainter& painter, const QRectF& outer, const QColor& colour, int width = ReadableStyle::focusRingWidth,
              qreal radius = 4) {
    const qreal half = width / 2.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, width));
    painter.setBrush(Qt::NoBrush);
    const qreal inner = std::max<qreal>(0, radius - half);
    painter.drawRoundedRect(outer.adjusted(half, half, -half, -half), inner, inner);
    painter.restore();
}

// The current row of `view` across all its columns, in the view; empty without one.
QRect currentRow(const QAbstractItemView& view) {
    const QModelIndex current = view.currentIndex();
    if (!current.isValid()) {
        return {};
    }
    QRect row = view.visualRect(current);
    if (view.selectionBehavior() == QAbstractItemView::SelectRows && view.model() != nullptr) {
        for (int column = 0; column < view.model()->columnCount(current.parent()); ++column) {
            row |= view.visualRect(current.siblingAtColumn(column));
        }
    }
    const QWidget* viewport = view.viewport();
    return (row & viewport->rect()).translated(viewport->pos());
}

// A check box's or radio button's box and label: the widget itself may span a layout's column.
QRect buttonAndLabel(const QAbstractButton& button, const QStyle& style) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    const bool radio = qobject_cast<const QRadioButton*>(&button) != nullptr;
    const QRect area =
        style.subElementRect(radio ? QStyle::SE_RadioButtonClickRect : QStyle::SE_CheckBoxClickRect, &option, &button);
    return area.isValid() ? area & button.rect() : button.rect();
}

// The ring for `control`, drawn round its own shape and bounds.
std::optional<Mark> markFor(const QWidget& control, const QStyle& style) {
    const qreal outside = ReadableStyle::focusRingWidth;
    if (const auto* view = qobject_cast<const QAbstractItemView*>(&control);
        view != nullptr && view->currentIndex().isValid()) {
        // Rows touch their neighbours: the ring keeps inside the row.
        const QRect row = currentRow(*view);
        if (row.isEmpty()) {
            return std::nullopt;
        }
        const bool chosen =
            view->selectionModel() != nullptr && view->selectionModel()->isSelected(view->currentIndex());
        return Mark{QRectF(row), 4, ReadableStyle::insideRingWidth, chosen};
    }
    if (const auto* bar = qobject_cast<const QMenuBar*>(&control)) {
        // The title whose menu is open, or that Return would open.
        QAction* active = bar->activeAction();
        if (active == nullptr) {
            return std::nullopt;
        }
        // Square as the title's highlight.
        return Mark{QRectF(bar->actionGeometry(active)).adjusted(-outside, -outside, outside, outside), 1,
                    ReadableStyle::focusRingWidth, false};
    }
    QRectF own = QRectF(control.rect());
    if (qobject_cast<const QCheckBox*>(&control) != nullptr || qobject_cast<const QRadioButton*>(&control)) {
        own = QRectF(buttonAndLabel(static_cast<const QAbstractButton&>(control), style));
    }
    const QVariant corners = control.property(cornersProperty);
    if (corners.isValid() && corners.toReal() == ReadableStyle::capsuleCorners) {
        // Round most of the way, where antialiasing leaves less of a thin ring at full strength.
        const qreal wide = ReadableStyle::insideRingWidth;
        const QRectF outer = own.adjusted(-wide, -wide, wide, wide);
        return Mark{outer, outer.height() / 2, ReadableStyle::insideRingWidth, false};
    }
    if (control.property(insideProperty).toBool()) {
        const auto* button = qobject_cast<const QAbstractButton*>(&control);
        return Mark{own, corners.toReal(), ReadableStyle::insideRingWidth, button != nullptr && button->isChecked()};
    }
    const QRectF outer = own.adjusted(-outside, -outside, outside, outside);
    return Mark{outer, corners.isValid() ? corners.toReal() + outside : 4, ReadableStyle::focusRingWidth, false};
}

bool isModifier(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

} // namespace

ReadableStyle::ReadableStyle() : QProxyStyle(copyOfStyleInUse()) {}

QColor ReadableStyle::focusRingColour(const QPalette& palette) {
    QColor colour = aimedOutline(tintColor(Tint::accent, palette), palette);
    // It also rings tabs and buttons from inside, on the shades styles fill them with, and may run
    // over the outline of a control set close beside the one it rings.
    const QColor button = palette.color(QPalette::Button);
    for (int round = 0; round < 2; ++round) {
        for (const QColor& fill : {button, button.lighter(125), button.darker(110)}) {
            colour = contrasting(colour, fill, outlineAim);
        }
    }
    // The style's outline shade lies beyond all those, seen from the ring: meeting it keeps them.
    return contrasting(colour, palette.color(QPalette::Window).darker(140), graphicContrast + 0.3);
}

QColor ReadableStyle::chosenRowRingColour(const QPalette& palette) {
    // A chosen row's fill may reach its edge or stop short of it: the ring stands out on both, and
    // on a chosen segment's accent.
    QColor colour = focusRingColour(palette);
    for (int round = 0; round < 2; ++round) {
        for (const QColor& under : {palette.color(QPalette::Active, QPalette::Highlight),
                                    palette.color(QPalette::Inactive, QPalette::Highlight), accentFill(palette),
                                    palette.color(QPalette::Base)}) {
            colour = contrasting(colour, under, outlineAim);
        }
    }
    return colour;
}

bool ReadableStyle::showsRing(const QWidget& control) {
    const auto* style = qobject_cast<const ReadableStyle*>(QApplication::style());
    return control.hasFocus() && (style == nullptr || style->keyboardFocus_);
}

void ReadableStyle::setOwnOutline(QWidget& control, qreal corners, bool touchesNeighbours) {
    control.setProperty(cornersProperty, corners);
    control.setProperty(insideProperty, touchesNeighbours);
}

void ReadableStyle::polish(QApplication* application) {
    QProxyStyle::polish(application);
    disconnect(application, &QApplication::focusChanged, this, nullptr);
    connect(application, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    application->removeEventFilter(this);
    application->installEventFilter(this);
}

void ReadableStyle::unpolish(QApplication* application) {
    disconnect(application, &QApplication::focusChanged, this, nullptr);
    application->removeEventFilter(this);
    for (const QMetaObject::Connection& watch : watches_) {
        disconnect(watch);
    }
    watches_.clear();
    if (ring_) {
        ring_->setWidget(nullptr);
    }
    QProxyStyle::unpolish(application);
}

bool ReadableStyle::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        setKeyboardFocus(false);
        break;
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        // A modifier alone may start a click (Ctrl+click), not a walk by keyboard. A shortcut
        // (Ctrl+2) never arrives as a key press, only as the override asked before it.
        if (!isModifier(static_cast<QKeyEvent*>(event)->key())) {
            setKeyboardFocus(true);
        }
        break;
    case QEvent::Shortcut:
        // One taken with no focus in the window, where nothing was asked for an override.
        setKeyboardFocus(true);
        break;
    default:
        break;
    }
    return QProxyStyle::eventFilter(watched, event);
}

void ReadableStyle::setKeyboardFocus(bool keyboard) {
    if (keyboard == keyboardFocus_) {
        return;
    }
    keyboardFocus_ = keyboard;
    QWidget* focused = QApplication::focusWidget();
    follow(focused);
    if (focused != nullptr) {
        focused->update(); // tab bars draw the ring themselves, and some controls a mark it replaces
    }
}

void ReadableStyle::follow(QWidget* focused) {
    for (const QMetaObject::Connection& watch : watches_) {
        disconnect(watch);
    }
    watches_.clear();
    // A combo box's open list is the combo box still, marked by its own selection. A page that
    // took the focus when its control went (a tab's page) is no control to ring; the menu bar
    // takes it only from the keyboard.
    const bool ringable = keyboardFocus_ && focused != nullptr && !focused->isWindow() &&
                          !ringsItsCurrentItem(focused) &&
                          !focused->window()->inherits("QComboBoxPrivateContainer") &&
                          (focused->focusPolicy() != Qt::NoFocus || qobject_cast<QMenuBar*>(focused) != nullptr);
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
    watch(*focused);
}

void ReadableStyle::watch(QWidget& focused) {
    const auto redraw = [ring = ring_] {
        if (ring) {
            ring->update();
        }
    };
    if (auto* button = qobject_cast<QAbstractButton*>(&focused)) {
        watches_.push_back(connect(button, &QAbstractButton::toggled, ring_, redraw)); // a segment's colours
        return;
    }
    if (auto* bar = qobject_cast<QMenuBar*>(&focused)) {
        watches_.push_back(connect(bar, &QMenuBar::hovered, ring_, redraw));
        return;
    }
    auto* view = qobject_cast<QAbstractItemView*>(&focused);
    if (view == nullptr) {
        return;
    }
    if (QItemSelectionModel* selection = view->selectionModel()) {
        watches_.push_back(connect(selection, &QItemSelectionModel::currentChanged, ring_, redraw));
        watches_.push_back(connect(selection, &QItemSelectionModel::selectionChanged, ring_, redraw));
    }
    if (QAbstractItemModel* model = view->model()) {
        watches_.push_back(connect(model, &QAbstractItemModel::layoutChanged, ring_, redraw));
        watches_.push_back(connect(model, &QAbstractItemModel::modelReset, ring_, redraw));
        watches_.push_back(connect(model, &QAbstractItemModel::rowsInserted, ring_, redraw));
        watches_.push_back(connect(model, &QAbstractItemModel::rowsRemoved, ring_, redraw));
    }
    for (QScrollBar* bar : {view->verticalScrollBar(), view->horizontalScrollBar()}) {
        watches_.push_back(connect(bar, &QScrollBar::valueChanged, ring_, redraw));
    }
    for (QHeaderView* header : view->findChildren<QHeaderView*>()) {
        watches_.push_back(connect(header, &QHeaderView::sectionResized, ring_, redraw));
        watches_.push_back(connect(header, &QHeaderView::sectionMoved, ring_, redraw));
    }
}

void ReadableStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                const QWidget* widget) const {
    if (element == CE_TabBarTab && option != nullptr && painter != nullptr) {
        QProxyStyle::drawControl(element, option, painter, widget);
        // Styles ring the chosen tab's title faintly, or not at all; this ring keeps inside the
        // tab's own frame, its neighbours touching it.
        if (widget != nullptr && showsRing(*widget) && option->state.testFlag(State_Selected)) {
            // Inside the tab's lit edge line, which a ring on it would have to outshine.
            drawRing(*painter, QRectF(option->rect).adjusted(1, 1, -1, -1), focusRingColour(option->palette),
                     insideRingWidth);
        }
        return;
    }
    if (element == CE_HeaderLabel && option != nullptr) {
        if (const int indent = firstCellIndent(option, widget); indent > 0) {
            // The column's name, indented as its cells' text is.
            const auto indented = [&](auto label) {
                label.rect.setLeft(label.rect.left() + indent);
                QProxyStyle::drawControl(element, &label, painter, widget);
            };
            if (const auto* header = qstyleoption_cast<const QStyleOptionHeaderV2*>(option)) {
                indented(*header);
            } else {
                indented(*qstyleoption_cast<const QStyleOptionHeader*>(option));
            }
            return;
        }
    }
    if (element != CE_FocusFrame || option == nullptr || painter == nullptr) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto* frame = qobject_cast<const QFocusFrame*>(widget);
    const QWidget* control = frame != nullptr ? frame->widget() : nullptr;
    if (control == nullptr) {
        return;
    }
    const std::optional<Mark> mark = markFor(*control, *this);
    if (!mark) {
        return;
    }
    // The frame lies round the control by its margin on every side.
    QRectF ring = mark->outer.translated(frameMargin, frameMargin);
    // Where the room around the control is cut off (at a window's or a scrolled view's edge), the
    // ring comes inside it rather than lose a side.
    if (frame->parentWidget() != nullptr) {
        ring &= QRectF(frame->parentWidget()->rect().translated(-frame->pos()));
    }
    const QColor colour = mark->onFill ? chosenRowRingColour(option->palette) : focusRingColour(option->palette);
    drawRing(*painter, ring, colour, mark->width, mark->radius);
}

int ReadableStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    // Item views lay out their text by these margins too: only the ring's own are changed.
    if ((metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin) && ringed(option, widget)) {
        return frameMargin;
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
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) {
        return 0; // a tick and a cross on OK and Cancel; the app's buttons carry titles only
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
    if (element == PE_FrameFocusRect && widget != nullptr) {
        return; // the ring round the control or its row shows it; a second mark only clutters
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
    if (type == CT_ItemViewItem) {
        size.rwidth() += firstCellIndent(option, widget);
    }
    return size;
}

QRect ReadableStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const {
    QRect rect = QProxyStyle::subElementRect(element, option, widget);
    if (element == SE_ItemViewItemText) {
        rect.setLeft(rect.left() + firstCellIndent(option, widget));
    }
    return rect;
}

int ReadableStyle::firstCellIndent(const QStyleOption* option, const QWidget* widget) const {
    // A table's row ring runs down its first cell's left edge, inside the cell; the base style
    // sets the text a margin in from it, which the ring nearly touches. The column's name above
    // (its header label) moves with its text.
    const QTableView* table = nullptr;
    if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option);
        item != nullptr && item->index.column() == 0) {
        table = qobject_cast<const QTableView*>(widget);
    } else if (const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
               header != nullptr && header->section == 0 && header->orientation == Qt::Horizontal &&
               widget != nullptr) {
        table = qobject_cast<const QTableView*>(widget->parentWidget());
    }
    if (table == nullptr) {
        return 0;
    }
    const int margin = QProxyStyle::pixelMetric(PM_FocusFrameHMargin, nullptr, table) + 1;
    return std::max(0, insideRingWidth + firstCellClearance - margin);
}

} // namespace vantorel
