#include "app/ui/kit/KitColors.h"

#include "app/ui/kit/AppAssets.h"

#include <QWidget>

namespace vantorel {
namespace {

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * alpha));
    return colour;
}

} // namespace

QColor warningOrange() {
    static const QColor orange(255, 149, 0);
    return orange;
}

QColor errorRed() {
    static const QColor red(255, 59, 48);
    return red;
}

QColor connectedGreen() {
    static const QColor green(52, 199, 89);
    return green;
}

QColor tintColor(Tint tint, const QPalette& palette) {
    switch (tint) {
    case Tint::accent:
        return palette.color(QPalette::Highlight);
    case Tint::orange:
        return warningOrange();
    case Tint::red:
        return errorRed();
    case Tint::green:
        return connectedGreen();
    case Tint::secondary:
        return secondaryText(palette);
    }
    return palette.color(QPalette::Text);
}

QColor secondaryText(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.55);
}

QColor tertiaryText(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.30);
}

QColor cardFill(const QPalette& palette) {
    return withAlpha(palette.color(QPalette::WindowText), 0.05);
}

void setForeground(QWidget& widget, const QColor& colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget.setPalette(palette);
}

QColor selectionForeground(const QPalette& palette, bool emphasized, const QColor& inherited) {
    return emphasized ? AppAssets::accentForeground(palette) : inherited;
}

} // namespace vantorel
