#pragma once

#include <QIcon>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::x11 {
class DesktopEntrySet;
}

namespace vantorel {

// One entry of an app list as shown: the stored id and the app installed under it, if any.
struct InstalledApp {
    // Exactly as stored in the list.
    std::string bundleIdentifier;
    // The desktop entry that installs the app; none when no installed app has the id.
    std::optional<std::filesystem::path> url;
    // What that entry says: its name in the user's language and its icon.
    std::string entryName;
    std::string iconName;

    const std::string& id() const { return bundleIdentifier; }

    // The entry's name without a trailing ".app"; the id itself when nothing is installed.
    QString displayName() const;
    // The entry's icon from the theme or its path, else a generic application icon.
    QIcon icon() const;

    // One record per id, duplicates kept: installed apps first by name in natural order, then
    // the rest by id in code-point order, both stable. The desktop entries are read afresh on
    // every call, so an app installed or removed meanwhile shows its new state.
    static std::vector<InstalledApp> resolve(const std::vector<std::string>& ids);
    static std::vector<InstalledApp> resolve(const std::vector<std::string>& ids,
                                             const x11::DesktopEntrySet& entries);

    friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

} // namespace vantorel
