#pragma once

#include "platform/x11/DesktopEntrySet.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace vantorel::x11 {

// The installed desktop entries, read when first asked and again whenever a folder changed, for
// callers that ask often (every window that comes to the front). Safe to use from several
// threads.
class DesktopEntries {
  public:
    using Entry = DesktopEntry;

    // Folders in order of precedence; an id found in an earlier folder hides later ones.
    explicit DesktopEntries(std::vector<std::filesystem::path> folders = defaultFolders());

    static std::vector<std::filesystem::path> defaultFolders() { return DesktopEntrySet::defaultFolders(); }

    std::optional<Entry> byID(std::string_view id);
    std::optional<Entry> byStartupWMClass(std::string_view wmClass);

  private:
    void refreshLocked();

    std::vector<std::filesystem::path> folders_;
    std::mutex mutex_;
    std::vector<std::optional<std::filesystem::file_time_type>> seen_;
    bool loaded_ = false;
    DesktopEntrySet entries_;
};

} // namespace vantorel::x11
