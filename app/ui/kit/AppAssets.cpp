/*
 * Serves the app's colours and icons, either directly or by an exact, case-sensitive name that
 * leads to the same functions. The mint and the icons are built on first use and then shared,
 * while the accent foreground is read from the given palette on each call.
 */
#include "app/ui/kit/AppAssets.h"

namespace vantorel {
QColor AppAssets::accentForeground(const QPalette& palette) {
    return palette.color(QPalette::HighlightedText);
}

QColor AppAssets::brandMint() {
    static const QColor mint(62, 207, 164);
    return mint;
}

QIcon AppAssets::menuBarIcon() {
    static const QIcon icon = [] {
        QIcon made(QStringLiteral(":/vantorel/app/menubar-icon.svg"));
        // The mask flag goes on a local icon first, because the shared one is const.
        made.setIsMask(true);
        return made;
    }();
    return icon;
}

QIcon AppAssets::applicationIcon() {
    static const QIcon icon(QStringLiteral(":/vantorel/app/dev.uzuvazi.vidurido.mac.svg"));
    return icon;
}

QColor AppAssets::color(const QString& name, const QPalette& palette) {
    if (name == QLatin1String("AccentForeground")) {
        return accentForeground(palette);
    }
    if (name == QLatin1String("BrandMint")) {
        return brandMint();
    }
    return {};
}

QIcon AppAssets::image(const QString& name) {
    if (name == QLatin1String("MenuBarIcon")) {
        return menuBarIcon();
    }
    return {};
}

} // namespace vantorel
