#include "app/ui/kit/SymbolIcons.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>

#include <cmath>

namespace vantorel {
namespace {

// Every way of saying pause draws the one filled pause glyph.
QString canonical(const QString& symbol) {
    if (symbol == QLatin1String("pause.circle")) {
        return QStringLiteral("pause.fill");
    }
    return symbol;
}

const QHash<QString, QString>& themeNames() {
    static const QHash<QString, QString> names{
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("exclamationmark.octagon.fill"), QStringLiteral("dialog-error-symbolic")},
        {QStringLiteral("xmark.octagon.fill"), QStringLiteral("dialog-error-symbolic")},
        {QStringLiteral("wifi.slash"), QStringLiteral("network-wireless-offline-symbolic")},
        {QStringLiteral("pause.fill"), QStringLiteral("media-playback-pause-symbolic")},
        {QStringLiteral("play.fill"), QStringLiteral("media-playback-start-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system-symbolic")},
        {QStringLiteral("power"), QStringLiteral("system-shutdown-symbolic")},
        {QStringLiteral("trash"), QStringLiteral("user-trash-symbolic")},
        {QStringLiteral("list.bullet.rectangle"), QStringLiteral("view-list-symbolic")},
    };
    return names;
}

} // namespace

QString SymbolIcons::themeName(const QString& symbol) {
    return themeNames().value(canonical(symbol));
}

QString SymbolIcons::bundledPath(const QString& symbol) {
    const QString name = canonical(symbol);
    // The heads-up panel ships a few of the same symbols; they are shared, not copied.
    for (const QString& folder : {QStringLiteral(":/vantorel/symbols/"), QStringLiteral(":/hud/symbols/")}) {
        const QString path = folder + name + QStringLiteral(".svg");
        if (QFile::exists(path)) {
            return path;
        }
    }
    return {};
}

bool SymbolIcons::has(const QString& symbol) {
    return !icon(symbol).isNull();
}

QIcon SymbolIcons::icon(const QString& symbol) {
    const QString bundled = bundledPath(symbol);
    const QIcon fallback = bundled.isEmpty() ? QIcon() : QIcon(bundled);
    const QString theme = themeName(symbol);
    if (theme.isEmpty() || !QIcon::hasThemeIcon(theme)) {
        return fallback;
    }
    return QIcon::fromTheme(theme, fallback);
}

QPixmap SymbolIcons::tinted(const QString& symbol, QSize size, const QColor& colour, qreal pixelRatio) {
    // Rows repaint on every hover and every scan, and drawing means parsing the SVG again; one
    // symbol at one size and colour (in one icon theme) always comes out the same.
    const QString key = QStringLiteral("vantorel.symbol|%1|%2|%3x%4|%5|%6")
                            .arg(canonical(symbol), QIcon::themeName())
                            .arg(size.width())
                            .arg(size.height())
                            .arg(colour.rgba(), 8, 16, QLatin1Char('0'))
                            .arg(pixelRatio);
    if (QPixmap cached; QPixmapCache::find(key, &cached)) {
        return cached;
    }
    const QSize pixels(static_cast<int>(std::ceil(size.width() * pixelRatio)),
                       static_cast<int>(std::ceil(size.height() * pixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QIcon source = icon(symbol);
    if (!source.isNull()) {
        QPainter painter(&image);
        source.paint(&painter, image.rect());
        // Symbolic icons are shapes: keep their coverage, take the colour asked for.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), colour);
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(pixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

} // namespace vantorel
