#pragma once

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>

namespace vantorel {

// The app's named assets: "AccentForeground", "BrandMint" and "MenuBarIcon", plus the
// application icon.
class AppAssets {
  public:
    // Drawn on the accent colour: the palette's selection text colour, so it stays readable
    // whatever accent the desktop picks.
    static QColor accentForeground(const QPalette& palette);
    static QColor brandMint();
    // Monochrome and a mask: the tray draws it in the panel's own text colour.
    static QIcon menuBarIcon();
    static QIcon applicationIcon();

    // By asset name; an invalid colour or a null icon for a name that is not an asset.
    static QColor color(const QString& name, const QPalette& palette);
    static QIcon image(const QString& name);
};

} // namespace vantorel
