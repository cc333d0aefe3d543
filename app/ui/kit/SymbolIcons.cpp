#include "app/ui/kit/SymbolIcons.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>

#include <cmath>
#include <utility>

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

// The theme's symbolic icon, else the shipped drawing: black shapes, coloured when drawn.
QIcon drawing(const QString& symbol) {
    const QString bundled = SymbolIcons::bundledPath(symbol);
    const QIcon fallback = bundled.isEmpty() ? QIcon() : QIcon(bundled);
    const QString theme = SymbolIcons::themeName(symbol);
    if (theme.isEmpty() || !QIcon::hasThemeIcon(theme)) {
        return fallback;
    }
    return QIcon::fromTheme(theme, fallback);
}

// A symbol on a control takes the colour of the control's text in the palette in use, as
// symbolic icons do on the desktop: drawn as they ship, they are black on a dark palette.
class PaletteSymbolEngine final : public QIconEngine {
  public:
    explicit PaletteSymbolEngine(QString symbol) : symbol_(std::move(symbol)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, SymbolIcons::tinted(symbol_, rect.size(), colour(mode), ratio));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        return SymbolIcons::tinted(symbol_, size, colour(mode), 1.0);
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new PaletteSymbolEngine(symbol_); }
    QString iconName() override { return SymbolIcons::themeName(symbol_); }

  private:
    static QColor colour(QIcon::Mode mode) {
        const QPalette palette = QGuiApplication::palette();
        switch (mode) {
        case QIcon::Disabled:
            return palette.color(QPalette::Disabled, QPalette::ButtonText);
        case QIcon::Selected:
            return palette.color(QPalette::HighlightedText);
        case QIcon::Normal:
        case QIcon::Active:
            break;
        }
        return palette.color(QPalette::ButtonText);
    }

    QString symbol_;
};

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
    return !drawing(symbol).isNull();
}

QIcon SymbolIcons::icon(const QString& symbol) {
    if (!has(symbol)) {
        return {};
    }
    // The engine is owned by the icon.
    return QIcon(new PaletteSymbolEngine(symbol));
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
    const QIcon source = drawing(symbol);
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
