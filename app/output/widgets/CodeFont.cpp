/*
 * Picks a font for codes by measuring glyph advances. The desktop's font is tried first, then the
 * known families in list order, then the other installed ones, and each candidate must pass
 * `isMonospaced` before it is returned.
 */
#include "app/output/widgets/CodeFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <cmath>

namespace vantorel {
namespace {

// Faces a Linux desktop usually has, the declared fixed-pitch ones first.
const QStringList& knownFixedFamilies() {
    static const QStringList families{
        QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Mono"),   QStringLiteral("Liberation Mono"),
        QStringLiteral("Noto Sans Mono"),   QStringLiteral("Ubuntu Mono"), QStringLiteral("Cantarell Mono"),
        QStringLiteral("Source Code Pro"),  QStringLiteral("Hack"),        QStringLiteral("FreeMono"),
    };
    return families;
}

// Copies `like`, so size and weight carry over and only the family and the fixed-pitch hints
// change.
QFont withFamily(const QFont& like, const QString& family) {
    QFont font = like;
    font.setFamilies({family});
    font.setStyleHint(QFont::TypeWriter, QFont::PreferMatch);
    font.setFixedPitch(true);
    return font;
}

} // namespace

bool isMonospaced(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal width = metrics.horizontalAdvance(QLatin1Char('M'));
    // Without a positive width for "M" there is nothing to compare against.
    if (width <= 0) {
        return false;
    }
    for (const QChar c : QStringLiteral("il1.W0 m-")) {
        // Advances are fractional, so differences up to 0.01 count as equal.
        if (std::abs(metrics.horizontalAdvance(c) - width) > 0.01) {
            return false;
        }
    }
    return true;
}

QFont codeFont(const QFont& desktopFixed) {
    if (isMonospaced(desktopFixed)) {
        return desktopFixed;
    }
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : knownFixedFamilies()) {
        if (!installed.contains(family)) {
            continue;
        }
        const QFont candidate = withFamily(desktopFixed, family);
        if (isMonospaced(candidate)) {
            return candidate;
        }
    }
    // Here Qt's fixed-pitch flag narrows the search before measuring; a face that does not declare
    // itself is found only through the known list.
    for (const QString& family : installed) {
        if (QFontDatabase::isFixedPitch(family)) {
            const QFont candidate = withFamily(desktopFixed, family);
            if (isMonospaced(candidate)) {
                return candidate;
            }
        }
    }
    // Nothing passed, so the caller still gets a usable font, though its columns may not line up.
    return desktopFixed;
}

QFont codeFont() {
    return codeFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

} // namespace vantorel
