#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::x11 {

// The installed desktop entries (*.desktop under the XDG "applications" folders), read when first
// asked and again whenever a folder changed. Safe to use from several threads.
class DesktopEntries {
  public:
    struct Entry {
        // The desktop-file id: the path below "applications" with "/" as "-", without ".desktop".
        std::string id;
        // Name in the user's language where the entry has one.
        std::string name;
        std::string startupWMClass;
    };

    // Folders in order of precedence; an id found in an earlier folder hides later ones.
    explicit DesktopEntries(std::vector<std::filesystem::path> folders = defaultFolders());

    // $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS entry's applications folder.
    static std::vector<std::filesystem::path> defaultFolders();

    std::optional<Entry> byID(std::string_view id);
    std::optional<Entry> byStartupWMClass(std::string_view wmClass);

  private:
    void refreshLocked();

    std::vector<std::filesystem::path> folders_;
    std::mutex mutex_;
    std::vector<std::optional<std::filesystem::file_time_type>> seen_;
    bool loaded_ = false;
    std::map<std::string, Entry, std::less<>> entries_;
};

} // namespace vantorel::x11
