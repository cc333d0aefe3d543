#include "app/ui/kit/TextStyle.h"

#include "app/output/widgets/CodeFont.h"

#include <QApplication>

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

void applyStyle(QFont& font, TextStyle style) {
    const QFont base = QApplication::font();
    const double body = base.pointSizeF() > 0 ? base.pointSizeF() : base.pixelSize() * 0.75;
    font.setPointSizeF(body * scaleOf(style));
    if (style == TextStyle::headline) {
        font.setWeight(QFont::DemiBold);
    }
}

} // namespace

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
