/*
 * Turns the app's state into the tray picture in two steps: a flash or overall state becomes a
 * symbol id, and that id becomes an icon with both pixels and a theme name. The steps are joined
 * only by the spelling of the id, so an id changed in the first must stay known to the image and
 * name lookups. A small icon engine wraps the drawn icon, passes painting and sizes on to it, and
 * adds the name.
 */
#include "app/ui/tray/MenuBarLabel.h"

#include "app/ui/kit/AppAssets.h"
#include "app/ui/kit/SymbolIcons.h"

#include <QCoreApplication>
#include <QIconEngine>
#include <QPainter>

#include <memory>

namespace vantorel {
namespace {

const QString appImage = QStringLiteral("MenuBarIcon");

// Draws like the wrapped icon but answers to a theme name, which is what the tray's D-Bus
// item publishes as its icon name.
class NamedIconEngine final : public QIconEngine {
  public:
    NamedIconEngine(QIcon icon, QString name) : icon_(std::move(icon)), name_(std::move(name)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon_.paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon_.pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return icon_.pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon_.actualSize(size, mode, state);
    }
    // An icon that reports no sizes would leave a caller that walks this list with nothing to
    // render, so five square sizes from 16 to 48 stand in.
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        QList<QSize> sizes = icon_.availableSizes(mode, state);
        if (sizes.isEmpty()) {
            sizes = {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
        }
        return sizes;
    }
    QString iconName() override { return name_; }
    bool isNull() override { return icon_.isNull(); }
    QString key() const override { return QStringLiteral("vantorel-named"); }
    // QIcon clones its engine when a shared copy has to detach; the clone keeps the name as well
    // as the pixels.
    QIconEngine* clone() const override { return new NamedIconEngine(icon_, name_); }

  private:
    QIcon icon_;
    QString name_;
};

} // namespace

// The flash is looked at first: a typed flash while paused gives "checkmark.circle", and
// "pause.circle" returns once the flash is empty.
QString MenuBarLabel::iconSymbol(std::optional<MenuBarFlash> flash, OverviewState state) {
    if (flash) {
        return *flash == MenuBarFlash::typed ? QStringLiteral("checkmark.circle")
                                             : QStringLiteral("exclamationmark.triangle");
    }
    switch (state) {
    case OverviewState::receiverError:
    case OverviewState::accessibilityNeeded:
    case OverviewState::localNetworkBlocked:
        return QStringLiteral("exclamationmark.triangle");
    case OverviewState::paused:
        return QStringLiteral("pause.circle");
    case OverviewState::needsPairing:
    case OverviewState::waiting:
    case OverviewState::ready:
        break;
    }
    return appImage;
}

// The app image and the checkmark have fixed names here; other ids go through the SymbolIcons
// table.
QString MenuBarLabel::iconName(const QString& symbol) {
    if (symbol == appImage) {
        return QStringLiteral("dev.uzuvazi.vidurido.mac-symbolic");
    }
    if (symbol == QLatin1String("checkmark.circle")) {
        return QStringLiteral("emblem-ok-symbolic");
    }
    return SymbolIcons::themeName(symbol);
}

QIcon MenuBarLabel::icon(const QString& symbol) {
    QIcon drawn = symbol == appImage ? AppAssets::menuBarIcon() : SymbolIcons::icon(symbol);
    if (drawn.isNull()) {
        // Nothing to draw for an unknown symbol; a tray with no icon is never wanted.
        drawn = AppAssets::menuBarIcon();
    }
    // The engine is owned by the icon.
    return QIcon(new NamedIconEngine(std::move(drawn), iconName(symbol)));
}

QString MenuBarLabel::toolTip() {
    return QCoreApplication::translate("MenuBarLabel", "Vantorel");
}

} // namespace vantorel
