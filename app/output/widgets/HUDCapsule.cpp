/*
 * Builds and paints the rounded notice: a row of symbol, message and an optional Cancel button,
 * over a background drawn by hand. New content goes through one method, which updates the label
 * and the accessible name, adds or removes the button and drops the cached symbol. The next paint
 * renders that symbol again in the colour of the style. Colours follow the lightness of the
 * palette's window colour.
 */
#include "app/output/widgets/HUDCapsule.h"

#include "app/output/widgets/HUDMessageLabel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSvgRenderer>

#include <cmath>
#include <utility>

namespace vantorel {
namespace {

// In logical pixels, for the width and the height alike.
constexpr int symbolSize = 20;

// The capsule's fill: a light or dark frosted surface after the palette, nearly opaque so the
// text stays readable over anything.
bool isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor surfaceColor(const QPalette& palette) {
    return isDark(palette) ? QColor(38, 38, 40, 235) : QColor(250, 250, 252, 235);
}

QColor textColor(const QPalette& palette) {
    return isDark(palette) ? QColor(245, 245, 247) : QColor(28, 28, 30);
}

// The shipped symbol of that name in one colour; an unknown name draws nothing.
QPixmap symbolPixmap(const std::string& name, const QColor& colour, qreal pixelRatio) {
    // Rounded up so that a fractional ratio loses no edge: at 1.25 the side is 25 device pixels,
    // at 1.33 it is 27 rather than 26.6.
    const int side = static_cast<int>(std::ceil(symbolSize * pixelRatio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/hud/symbols/%1.svg").arg(QString::fromStdString(name)));
    if (renderer.isValid()) {
        QPainter painter(&image);
        renderer.render(&painter);
        // SourceIn keeps the alpha of what was just rendered and replaces its colour, so the fill
        // tints the symbol's shape and leaves the rest transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    // Without the ratio, a 40 pixel image made for a ratio of 2 would be drawn 40 logical pixels
    // wide instead of 20.
    pixmap.setDevicePixelRatio(pixelRatio);
    return pixmap;
}

// Qt offers a factory the class names of an object; null leaves the others to other factories or
// Qt's own. The text must match the class name with its namespace, or the notification role is
// lost.
QAccessibleInterface* capsuleAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("vantorel::HUDCapsule") && object != nullptr && object->isWidgetType()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
    }
    return nullptr;
}

} // namespace

HUDCapsule::HUDCapsule(const HUDContent& content, std::function<void()> onCancel, QWidget* parent)
    : QWidget(parent), content_(content), onCancel_(std::move(onCancel)) {
    // A static local is initialised once, so the factory is installed with the first capsule and
    // not again for later ones.
    static const bool readable = [] {
        QAccessible::installFactory(capsuleAccessible);
        return true;
    }();
    (void)readable;
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(10);
    // The capsule always takes its ideal size.
    row->setSizeConstraint(QLayout::SetFixedSize);

    symbol_ = new QWidget(this);
    symbol_->setFixedSize(symbolSize, symbolSize);
    row->addWidget(symbol_, 0, Qt::AlignVCenter);

    message_ = new HUDMessageLabel(this);
    row->addWidget(message_, 0, Qt::AlignVCenter | Qt::AlignLeading);

    QPalette colours = palette();
    // Only WindowText changes. The light or dark choice reads Window, so it comes out the same
    // when painting.
    colours.setColor(QPalette::WindowText, textColor(colours));
    setPalette(colours);
    setContent(content);
}

void HUDCapsule::setContent(const HUDContent& content) {
    content_ = content;
    // A null pixmap makes the next paint render the symbol anew, since its name or style may have
    // changed.
    symbolPixmap_ = QPixmap();
    message_->setMessage(content.message, content.code);
    setAccessibleName(QString::fromStdString(content.message));

    // The button is touched only when the need for it changes; one cancellable content after
    // another keeps the same button.
    if (content.isCancellable && cancelButton_ == nullptr) {
        cancelButton_ = new QPushButton(QCoreApplication::translate("HUDCapsule", "Cancel"), this);
        QFont small = cancelButton_->font();
        small.setPixelSize(12);
        cancelButton_->setFont(small);
        // The panel never takes the keyboard focus, and neither does its button.
        cancelButton_->setFocusPolicy(Qt::NoFocus);
        cancelButton_->setAutoDefault(false);
        connect(cancelButton_, &QPushButton::clicked, this, [this] {
            if (onCancel_) {
                onCancel_();
            }
        });
        static_cast<QHBoxLayout*>(layout())->addWidget(cancelButton_, 0, Qt::AlignVCenter);
        // A child added after its parent was shown stays hidden unless told otherwise.
        cancelButton_->show();
    } else if (!content.isCancellable && cancelButton_ != nullptr) {
        // Deleting the widget also takes it out of the layout; the member is null before the
        // destructor runs.
        delete std::exchange(cancelButton_, nullptr);
    }
    // Applies the new fixed size now instead of at a later layout event, so the geometry is
    // already right for whoever reads it next.
    layout()->activate();
    update();
}

QColor HUDCapsule::styleColor(HUDContent::Style style, bool darkSurface) {
    // Mint and orange are light colours: on the light capsule they are darkened to stand out 3:1.
    switch (style) {
    case HUDContent::Style::success:
        return darkSurface ? QColor(0x1f, 0xb8, 0x8a) : QColor(0x15, 0x87, 0x6a); // brand mint
    case HUDContent::Style::warning:
        return darkSurface ? QColor(0xff, 0x95, 0x00) : QColor(0xb8, 0x6b, 0x00);
    case HUDContent::Style::info:
        break;
    }
    return QColor(0x2f, 0x7c, 0xf6); // brand accent
}

void HUDCapsule::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline is 1 wide and centred on its path; half a pixel inwards it stays inside the
    // widget and covers whole pixels.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height makes the ends semicircles: a capsule 44 high has bounds of 43 and a radius
    // of 21.5.
    const qreal radius = bounds.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(bounds, radius, radius);
    painter.fillPath(shape, surfaceColor(palette()));
    QColor edge = palette().color(QPalette::WindowText);
    edge.setAlpha(28);
    painter.setPen(QPen(edge, 1));
    painter.drawPath(shape);

    const qreal pixelRatio = painter.device()->devicePixelRatioF();
    // The ratio can change without new content, for instance on a move to another screen.
    if (symbolPixmap_.isNull() || symbolPixmap_.devicePixelRatio() != pixelRatio) {
        symbolPixmap_ =
            symbolPixmap(content_.symbol, styleColor(content_.style, isDark(palette())), pixelRatio);
    }
    // The placeholder is a direct child, so its geometry is already in the capsule's coordinates.
    painter.drawPixmap(symbol_->geometry().topLeft(), symbolPixmap_);
}

} // namespace vantorel
