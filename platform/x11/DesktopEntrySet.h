#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::x11 {

// One application's desktop entry (a *.desktop file under an XDG "applications" folder).
struct DesktopEntry {
    // The desktop-file id: the path below "applications" with "/" as "-", without ".desktop".
    std::string id;
    // Name in the user's language where the entry has one.
    std::string name;
    std::string startupWMClass;
    // A theme icon name or an absolute path; empty when the entry names none.
    std::string icon;
    // The file that won for this id.
    std::filesystem::path file;
    // Kept out of menus, yet installed.
    bool noDisplay = false;

    friend bool operator==(const DesktopEntry&, const DesktopEntry&) = default;
};

// The desktop entries installed at one moment: every folder read once, no cache behind it.
class DesktopEntrySet {
  public:
    enum class Case { exact, ignoringASCIICase };

    DesktopEntrySet() = default;

    // Reads `folders` in order of precedence: an id found in an earlier folder hides later ones,
    // also when the earlier file is Hidden (the entry then counts as deleted).
    static DesktopEntrySet read(const std::vector<std::filesystem::path>& folders);
    // $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS entry's applications folder.
    static std::vector<std::filesystem::path> defaultFolders();

    // Only entries that are installed (not Hidden). With several matches the smallest id wins.
    const DesktopEntry* byID(std::string_view id, Case match = Case::exact) const;
    const DesktopEntry* byStartupWMClass(std::string_view wmClass, Case match = Case::exact) const;
    // Every installed entry, by id.
    std::vector<DesktopEntry> installed() const;

    // The desktop-file id of `file` when it is a desktop entry below one of `folders`; none
    // otherwise (another file, unreadable, or no [Desktop Entry] group).
    static std::optional<std::string> idOfFile(const std::filesystem::path& file,
                                               const std::vector<std::filesystem::path>& folders);

  private:
    // None for an id whose winning file is Hidden.
    std::map<std::string, std::optional<DesktopEntry>, std::less<>> entries_;
};

} // namespace vantorel::x11
