#pragma once

#include "app/controller/MenuBarFlash.h"
#include "app/controller/OverviewState.h"

#include <QIcon>
#include <QString>

#include <optional>

namespace vantorel {

// The tray icon: a flash after a handled scan wins over the overall state.
class MenuBarLabel {
  public:
    // The symbol id of the icon, or "MenuBarIcon" for the app's own image.
    static QString iconSymbol(std::optional<MenuBarFlash> flash, OverviewState state);
    // The image for `iconSymbol`, named so a tray host can look it up in its icon theme; the
    // pixels ship with the app for hosts that have no such icon.
    static QIcon icon(const QString& symbol);
    // The desktop icon name a tray host is given for `iconSymbol`.
    static QString iconName(const QString& symbol);
    static QString toolTip();
};

} // namespace vantorel
