#pragma once

// Private XDG data folders for one test, with the environment pointing at them, so the app
// lookup sees only the desktop entries the test writes.

#include "support/TestServices.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::testing {

class DesktopFolders {
  public:
    DesktopFolders() {
        for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "LC_ALL"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        std::filesystem::create_directories(applications(home()));
        std::filesystem::create_directories(applications(system()));
        ::setenv("XDG_DATA_HOME", home().c_str(), 1);
        ::setenv("XDG_DATA_DIRS", system().c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
    }

    ~DesktopFolders() {
        for (const auto& [name, value] : saved_) {
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        }
    }

    DesktopFolders(const DesktopFolders&) = delete;
    DesktopFolders& operator=(const DesktopFolders&) = delete;

    std::filesystem::path home() const { return root_.path() / "home"; }
    std::filesystem::path system() const { return root_.path() / "system"; }
    static std::filesystem::path applications(const std::filesystem::path& data) {
        return data / "applications";
    }

    // Writes `relative` below the data folder's "applications"; returns the file's path.
    std::filesystem::path write(const std::filesystem::path& data, const std::string& relative,
                                const std::string& contents) const {
        const std::filesystem::path file = applications(data) / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << contents;
        return file;
    }

    // A plain application entry named `name` in the system folder.
    std::filesystem::path app(const std::string& relative, const std::string& name,
                              const std::string& more = {}) const {
        return write(system(), relative, "[Desktop Entry]\nType=Application\nName=" + name + "\n" + more);
    }

  private:
    TemporaryDirectory root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace vantorel::testing
