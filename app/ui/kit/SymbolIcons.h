#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

namespace vantorel {

// The symbols the windows name ("checkmark.circle.fill", "pause.fill", ...): the desktop theme's
// symbolic icon where it has one, else the drawing that ships with the app, so a run without an
// icon theme still shows every symbol.
class SymbolIcons {
  public:
    // The freedesktop icon name used for the symbol; empty when the theme is never asked.
    static QString themeName(const QString& symbol);
    // The shipped drawing; empty when none ships.
    static QString bundledPath(const QString& symbol);
    static bool has(const QString& symbol);

    // For a control: drawn in the text colour of the palette in use, as it is when drawn (a
    // disabled one in the disabled text colour). Null for a symbol that is neither in the theme
    // nor shipped.
    static QIcon icon(const QString& symbol);
    // The symbol drawn in one colour at `size` points; transparent for an unknown symbol.
    static QPixmap tinted(const QString& symbol, QSize size, const QColor& colour, qreal pixelRatio);
};

} // namespace vantorel
