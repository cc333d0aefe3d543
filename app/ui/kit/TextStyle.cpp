#include "app/ui/kit/TextStyle.h"

#include "app/output/widgets/CodeFont.h"

#include <QApplication>
#include <QFontDatabase>

#include <algorithm>

namespace vantorel {
namespace {

// Sizes as multiples of the body size.
double scaleOf(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle:
        return 26.0 / 13.0;
    case TextStyle::title:
        return 22.0 / 13.0;
    case TextStyle::title2:
        return 17.0 / 13.0;
    case TextStyle::title3:
        return 15.0 / 13.0;
    case TextStyle::headline:
    case TextStyle::body:
        return 1.0;
    case TextStyle::callout:
        return 12.0 / 13.0;
    case TextStyle::subheadline:
        return 11.0 / 13.0;
    case TextStyle::footnote:
    case TextStyle::caption:
        return 10.0 / 13.0;
    }
    return 1.0;
}

double pointSizeOf(const QFont& font) {
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 0.75;
}

void applyStyle(QFont& font, TextStyle style) {
    const double body = pointSizeOf(QApplication::font());
    font.setPointSizeF(std::max(body * scaleOf(style), smallestTextSize()));
    if (style == TextStyle::headline) {
        font.setWeight(QFont::DemiBold);
    }
}

} // namespace

double smallestTextSize() {
    const double body = pointSizeOf(QApplication::font());
    // A desktop without a small font of its own reports its general one here. The platform
    // builds that font afresh on every call, and every label asks: it is read again only when
    // the application's font changes (fonts are the GUI thread's).
    static double askedFor = -1;
    static double small = 0;
    if (body != askedFor) {
        small = pointSizeOf(QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont));
        askedFor = body;
    }
    return std::max(small < body ? small : 0.0, body * 0.9);
}

QFont textStyleFont(TextStyle style) {
    QFont font = QApplication::font();
    applyStyle(font, style);
    return font;
}

QFont monospacedFont(TextStyle style) {
    QFont font = codeFont();
    applyStyle(font, style);
    return font;
}

} // namespace vantorel
