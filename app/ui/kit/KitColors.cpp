/*
 * Derives the kit's colours from the current palette and adjusts them until they stand out from
 * what lies behind. The core is `contrasting`, which flattens a colour onto its background and
 * moves it towards black or white in small steps until a contrast ratio is met. textTint and
 * symbolTint apply it to each surface from textBackgrounds in turn, and most named colours are a
 * palette or fixed colour passed through one of them. Nothing is kept between calls except the
 * fixed base colours, so a changed palette takes effect when a colour is next asked for.
 */
#include "app/ui/kit/KitColors.h"

#include "app/ui/kit/AppAssets.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vantorel {
namespace {

QColor withAlpha(QColor colour, double alpha) {
    // Scales the alpha the colour already has, so a half-transparent colour at 0.30 ends at 0.15.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * alpha));
    return colour;
}

double linear(double channel) {
    // Undoes the sRGB transfer curve, since luminance has to be summed from linear light.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour) {
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

QColor mixed(const QColor& from, const QColor& to, double share) {
    // A share of 0 gives `from` and 1 gives `to`; the result is opaque, as alpha is not mixed.
    const auto channel = [share](float a, float b) { return static_cast<float>(a + (b - a) * share); };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()));
}

QColor movedTowards(const QColor& colour, const QColor& against, double minimum, const QColor& end) {
    // Tries the colour itself and then steps of 2%, so the first hit is the smallest change that
    // meets the minimum.
    for (int step = 0; step <= 50; ++step) {
        const QColor moved = mixed(colour, end, step / 50.0);
        if (contrastRatio(moved, against) >= minimum) {
            return moved;
        }
    }
    // Reached when even the last step falls short, so callers have to measure the result
    // themselves.
    return end;
}

} // namespace

double contrastRatio(const QColor& foreground, const QColor& background) {
    const QColor back = composited(background, Qt::white);
    const double a = luminance(composited(foreground, back));
    const double b = luminance(back);
    // The lighter one is divided by the darker, so order does not matter: black on white gives
    // 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor composited(const QColor& colour, const QColor& background) {
    // The colour's alpha is its share in the mix; the background's own alpha is ignored, so
    // callers flatten that first where it matters.
    QColor opaque = mixed(background, colour, colour.alphaF());
    opaque.setAlphaF(1.0f);
    return opaque;
}

QColor contrasting(const QColor& colour, const QColor& against, double minimum) {
    // Flattened before the first test, so the returned colour is opaque even when it needs no
    // change.
    const QColor start = composited(colour, composited(against, Qt::white));
    if (contrastRatio(start, against) >= minimum) {
        return start;
    }
    // Away from the background's side first; if that end cannot reach it, the other.
    const bool darker = luminance(composited(against, Qt::white)) > luminance(start);
    // On a lighter background the colour goes towards black, otherwise towards white.
    const QColor first = darker ? QColor(Qt::black) : QColor(Qt::white);
    const QColor second = darker ? QColor(Qt::white) : QColor(Qt::black);
    const QColor moved = movedTowards(start, against, minimum, first);
    // The second try starts again from `start`, not from the failed end. If both fall short, the
    // second end colour is returned.
    return contrastRatio(moved, against) >= minimum ? moved : movedTowards(start, against, minimum, second);
}

std::vector<QColor> textBackgrounds(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Window);
    // The card's fill is translucent, so it is laid over the window colour to get the surface the
    // eye sees.
    return {window, palette.color(QPalette::Base), composited(cardFill(palette), window)};
}

QColor textTint(const QColor& tint, const QPalette& palette) {
    QColor readable = tint;
    for (const QColor& background : textBackgrounds(palette)) {
        // Each pass starts from the last result; the first also flattens a translucent tint onto
        // the window colour.
        readable = contrasting(readable, background);
    }
    return readable;
}

QColor symbolTint(const QColor& tint, const QPalette& palette) {
    QColor readable = tint;
    // Moving away from one background can only bring it nearer another one of the other side;
    // a second round settles it where both sides are close.
    for (int round = 0; round < 2; ++round) {
        for (const QColor& background : textBackgrounds(palette)) {
            readable = contrasting(readable, background, graphicContrast);
        }
    }
    return readable;
}

QColor controlOutline(const QPalette& palette) {
    return symbolTint(withAlpha(palette.color(QPalette::WindowText), 0.45), palette);
}

QColor separatorColour(const QPalette& palette) {
    // Stays translucent and gets no contrast adjustment, so the line blends with whatever is
    // behind it.
    return withAlpha(palette.color(QPalette::WindowText), 0.30);
}

QColor accentFill(const QPalette& palette, QPalette::ColorGroup group) {
    const QColor fill =
        composited(palette.color(group, QPalette::Highlight), palette.color(group, QPalette::Window));
    // Here the background gives way: the fill moves until the palette's highlighted text stands
    // out on it.
    return contrasting(fill, palette.color(group, QPalette::HighlightedText));
}

QColor accentText(const QPalette& palette) {
    return textTint(palette.color(QPalette::Highlight), palette);
}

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
        return symbolTint(palette.color(QPalette::Highlight), palette);
    case Tint::orange:
        return symbolTint(warningOrange(), palette);
    case Tint::red:
        return symbolTint(errorRed(), palette);
    case Tint::green:
        return symbolTint(connectedGreen(), palette);
    case Tint::secondary:
        // Goes through the text adjustment, unlike the other tints, which use graphicContrast.
        return secondaryText(palette);
    }
    return palette.color(QPalette::Text);
}

QColor secondaryText(const QPalette& palette) {
    // The alpha sets how faint the colour starts; textTint then strengthens it where contrast is
    // too low.
    return textTint(withAlpha(palette.color(QPalette::WindowText), 0.55), palette);
}

QColor tertiaryText(const QPalette& palette) {
    return textTint(withAlpha(palette.color(QPalette::WindowText), 0.30), palette);
}

QColor cardFill(const QPalette& palette) {
    // A faint wash of the text colour, so it darkens light themes and lightens dark ones: black at
    // 0.05 over white comes to about 242 per channel.
    return withAlpha(palette.color(QPalette::WindowText), 0.05);
}

void setForeground(QWidget& widget, const QColor& colour) {
    // Works on a copy of the widget's palette, so roles other than the three set here keep their
    // colours.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    // A label inside a button draws in the button's text role.
    palette.setColor(QPalette::ButtonText, colour);
    widget.setPalette(palette);
}

QColor selectionForeground(const QPalette& palette, bool emphasized, const QColor& inherited) {
    return emphasized ? AppAssets::accentForeground(palette) : inherited;
}

} // namespace vantorel
