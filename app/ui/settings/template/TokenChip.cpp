#include "app/ui/settings/template/TokenChip.h"

#include "app/ui/kit/AppAssets.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/ReadableStyle.h"
#include "app/ui/kit/Shortcuts.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/settings/template/TemplateTokenLabels.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <algorithm>

namespace vantorel {
namespace {

// Long texts are cut to one line; the full text stays in the spoken label.
constexpr int maximumTitleWidth = 360;

// The "×" drawn with strokes wide enough to show their colour: the symbol's hairlines at this size
// came out blended into the chip (2.3:1).
QPixmap crossPixmap(int side, const QColor& colour, qreal ratio) {
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, std::max(1.6, side / 6.0), Qt::SolidLine, Qt::RoundCap));
    const qreal inset = side * 0.22;
    painter.drawLine(QPointF(inset, inset), QPointF(side - inset, side - inset));
    painter.drawLine(QPointF(side - inset, inset), QPointF(inset, side - inset));
    return pixmap;
}

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

QFont titleFont() {
    QFont font = textStyleFont(TextStyle::callout);
    font.setWeight(QFont::Medium);
    return font;
}

// The chip is one element for screen readers: a button when it can be edited, else an item of
// the template. Not a label: Orca speaks no description of a label, and the description is how
// the chip tells its keys.
class TokenChipAccessible final : public QAccessibleWidget {
  public:
    explicit TokenChipAccessible(TokenChip* chip) : QAccessibleWidget(chip, QAccessible::ListItem) {}

    QAccessible::Role role() const override {
        return chip()->isEditable() ? QAccessible::Button : QAccessible::ListItem;
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override { return chip()->accessibleActionNames(); }
    void doAction(const QString& name) override { chip()->runAccessibleAction(name); }

  private:
    TokenChip* chip() const { return static_cast<TokenChip*>(widget()); }
};

QAccessibleInterface* tokenChipAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("vantorel::TokenChip") && object && object->isWidgetType()) {
        return new TokenChipAccessible(static_cast<TokenChip*>(object));
    }
    return nullptr;
}

} // namespace

TokenChip::TokenChip(OutputComponent component, bool canRemove, bool isFocused,
                     std::function<void()> onRemove, std::function<void()> onEdit, QWidget* parent)
    : QWidget(parent), component_(std::move(component)), canRemove_(canRemove), focused_(isFocused),
      onRemove_(std::move(onRemove)), onEdit_(std::move(onEdit)), icon_(new QLabel(this)),
      title_(new QLabel(this)), remove_(new QToolButton(this)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tokenChipAccessible);
        return true;
    }();
    (void)factoryInstalled;

    setFocusPolicy(Qt::StrongFocus);
    ReadableStyle::setOwnOutline(*this, ReadableStyle::capsuleCorners);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(9, 4, 9, 4);
    row->setSpacing(5);
    row->setSizeConstraint(QLayout::SetFixedSize);

    title_->setTextFormat(Qt::PlainText);
    title_->setFont(titleFont());
    title_->setWordWrap(false);

    remove_->setAutoRaise(true);
    remove_->setFocusPolicy(Qt::NoFocus);
    remove_->setCursor(Qt::ArrowCursor);
    remove_->setAccessibleName(tr("Delete"));
    remove_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0; background: transparent; }"));
    connect(remove_, &QToolButton::clicked, this, [this] {
        if (onRemove_) {
            onRemove_();
        }
    });

    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(title_, 0, Qt::AlignVCenter);
    row->addWidget(remove_, 0, Qt::AlignVCenter);
    restyle();
}

bool TokenChip::isBarcode() const {
    return component_ == OutputComponent::barcode();
}

void TokenChip::setComponent(OutputComponent component) {
    if (component == component_) {
        return;
    }
    component_ = std::move(component);
    restyle();
}

void TokenChip::setCanRemove(bool canRemove) {
    if (canRemove != canRemove_) {
        canRemove_ = canRemove;
        restyle();
    }
}

void TokenChip::setFocused(bool focused) {
    if (focused != focused_) {
        focused_ = focused;
        update();
    }
}

void TokenChip::setOnEdit(std::function<void()> onEdit) {
    onEdit_ = std::move(onEdit);
}

QStringList TokenChip::accessibleActionNames() const {
    QStringList names;
    if (isEditable()) {
        names << QAccessibleActionInterface::pressAction();
    }
    for (const AccessibleAction& action : accessibleActions_) {
        if (!action.available || action.available()) {
            names << action.name;
        }
    }
    return names;
}

void TokenChip::runAccessibleAction(const QString& name) {
    if (name == QAccessibleActionInterface::pressAction() && isEditable()) {
        onEdit_();
        return;
    }
    for (const AccessibleAction& action : accessibleActions_) {
        if (action.name == name && (!action.available || action.available())) {
            action.run();
            return;
        }
    }
}

QString TokenChip::symbol() const {
    // A key's title starts with its glyph, so it needs no symbol beside it.
    return component_.type() == OutputComponent::Type::key ? QString() : symbolName(component_);
}

QColor TokenChip::fillColour() const {
    const QColor accent = palette().color(QPalette::Highlight);
    return isBarcode() ? accent : withOpacity(accent, 0.12);
}

QColor TokenChip::borderColour() const {
    // The focus ring, where it shows, marks the chip alone.
    return focused_ && !ReadableStyle::showsRing(*this) ? palette().color(QPalette::Highlight)
                                                        : QColor(Qt::transparent);
}

QColor TokenChip::onChip(const QColor& colour) const {
    // The chip's fill is partly clear: what shows through is the field or the window.
    QColor standing = colour;
    for (const QColor& background : textBackgrounds(palette())) {
        standing = contrasting(standing, composited(fillColour(), background), graphicContrast);
    }
    return standing;
}

QColor TokenChip::titleColour() const {
    return isBarcode() ? AppAssets::accentForeground(palette()) : palette().color(QPalette::WindowText);
}

void TokenChip::restyle() {
    const QPalette colours = palette();
    const bool barcode = isBarcode();
    const QString name = symbol();
    QFont iconFont = textStyleFont(TextStyle::callout);
    iconFont.setPointSizeF(11);
    const int iconSide = QFontMetrics(iconFont).capHeight() + 4;
    // A chip without a symbol is as tall as one with.
    title_->setMinimumHeight(iconSide);
    if (name.isEmpty()) {
        icon_->hide();
    } else {
        const int side = iconSide;
        const QColor tint = onChip(
            barcode ? AppAssets::accentForeground(colours) : colours.color(QPalette::Highlight));
        icon_->setFixedSize(side, side);
        icon_->setPixmap(SymbolIcons::tinted(name, QSize(side, side), tint, devicePixelRatioF()));
        icon_->show();
    }

    const QString text = title(component_);
    title_->setText(QFontMetrics(title_->font()).elidedText(text, Qt::ElideRight, maximumTitleWidth));
    setForeground(*title_, titleColour());
    setAccessibleName(accessibilityTitle(component_));
    // The keys the template editor moves and removes a token with; nothing else tells of them.
    const QString left = Shortcuts::text(Shortcuts::moveTokenLeft());
    const QString right = Shortcuts::text(Shortcuts::moveTokenRight());
    setAccessibleDescription(canRemove_ ? tr("%1 or %2 moves it; Delete removes it.").arg(left, right)
                                        : tr("%1 or %2 moves it.").arg(left, right));

    const int side = QFontMetrics(title_->font()).height() * 7 / 10;
    const QColor cross =
        onChip(barcode ? withOpacity(AppAssets::accentForeground(colours), 0.8) : secondaryText(colours));
    remove_->setIconSize(QSize(side, side));
    remove_->setIcon(QIcon(crossPixmap(side, cross, devicePixelRatioF())));
    remove_->setFixedSize(side + 2, side + 2);
    remove_->setVisible(canRemove_);
    update();
}

void TokenChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect());
    const double radius = bounds.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, radius, radius);
    painter.fillPath(capsule, fillColour());
    // Drawn inside the edge and always laid out, so focus never changes the chip's size.
    const double inset = borderWidth / 2.0;
    const QRectF inner = bounds.adjusted(inset, inset, -inset, -inset);
    painter.setPen(QPen(borderColour(), borderWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
}

void TokenChip::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void TokenChip::mouseReleaseEvent(QMouseEvent* event) {
    const bool click =
        pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (click && onEdit_) {
        onEdit_();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void TokenChip::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        restyle();
    }
}

} // namespace vantorel
