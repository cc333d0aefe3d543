#include "app/ui/settings/safety/InstalledApp.h"

#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/settings/safety/NaturalOrder.h"
#include "core/base/Unicode.h"
#include "platform/x11/DesktopEntrySet.h"

#include <QFileInfo>

#include <algorithm>

namespace vantorel {
namespace {

using x11::DesktopEntrySet;

// Lists name apps by desktop-file id or by window class, and the typing side compares them
// without regard to ASCII case; an app counts as installed here when it would match there.
const x11::DesktopEntry* installedEntry(const DesktopEntrySet& entries, const std::string& id) {
    if (const auto* entry = entries.byID(id)) {
        return entry;
    }
    if (const auto* entry = entries.byID(id, DesktopEntrySet::Case::ignoringASCIICase)) {
        return entry;
    }
    return entries.byStartupWMClass(id, DesktopEntrySet::Case::ignoringASCIICase);
}

} // namespace

QString InstalledApp::displayName() const {
    if (!url) {
        return QString::fromStdString(bundleIdentifier);
    }
    QString name = QString::fromStdString(entryName);
    if (name.isEmpty()) {
        name = QString::fromStdString(url->stem().string());
    }
    if (name.endsWith(QLatin1String(".app"), Qt::CaseSensitive)) {
        name.chop(4);
    }
    return name;
}

QIcon InstalledApp::icon() const {
    const QString name = QString::fromStdString(iconName);
    if (!name.isEmpty()) {
        if (QFileInfo(name).isAbsolute()) {
            if (QFileInfo::exists(name)) {
                return QIcon(name);
            }
        } else if (QIcon::hasThemeIcon(name)) {
            return QIcon::fromTheme(name);
        }
    }
    // An app's window, not the theme's generic executable: that is a blank rounded square in
    // common themes, which a list of apps shows as an unticked check box.
    return SymbolIcons::icon(QStringLiteral("macwindow"));
}

std::vector<InstalledApp> InstalledApp::resolve(const std::vector<std::string>& ids) {
    if (ids.empty()) {
        return {};
    }
    return resolve(ids, DesktopEntrySet::read(DesktopEntrySet::defaultFolders()));
}

std::vector<InstalledApp> InstalledApp::resolve(const std::vector<std::string>& ids,
                                                const DesktopEntrySet& entries) {
    std::vector<InstalledApp> installed;
    std::vector<InstalledApp> missing;
    for (const std::string& id : ids) {
        InstalledApp app{id, std::nullopt, {}, {}};
        if (const auto* entry = installedEntry(entries, id)) {
            app.url = entry->file;
            app.entryName = entry->name;
            app.iconName = entry->icon;
            installed.push_back(std::move(app));
        } else {
            missing.push_back(std::move(app));
        }
    }

    // Names are worked out once, not on every comparison.
    std::vector<std::pair<QString, InstalledApp>> named;
    named.reserve(installed.size());
    for (InstalledApp& app : installed) {
        QString name = app.displayName();
        named.emplace_back(std::move(name), std::move(app));
    }
    const NaturalOrder naturalOrder;
    std::ranges::stable_sort(named, naturalOrder, &decltype(named)::value_type::first);

    std::vector<std::pair<std::string, InstalledApp>> keyed;
    keyed.reserve(missing.size());
    for (InstalledApp& app : missing) {
        // UTF-8 bytes sort in code-point order.
        std::string key = unicode::nfc(app.bundleIdentifier);
        keyed.emplace_back(std::move(key), std::move(app));
    }
    std::ranges::stable_sort(keyed, std::less<>(), &decltype(keyed)::value_type::first);

    std::vector<InstalledApp> result;
    result.reserve(ids.size());
    for (auto& [name, app] : named) {
        result.push_back(std::move(app));
    }
    for (auto& [key, app] : keyed) {
        result.push_back(std::move(app));
    }
    return result;
}

} // namespace vantorel
