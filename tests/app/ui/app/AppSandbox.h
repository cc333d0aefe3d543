#pragma once

#include "app/runtime/QSettingsBackingStore.h"
#include "app/runtime/SettingsStore.h"
#include "support/TestServices.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace vantorel::testing {

// Folders of its own for the real `vantorel` program, as a user who went through the welcome
// once and has seen the first-close notice (a modal of its own) would have them.
class AppSandbox {
  public:
    static constexpr const char* appFolder = "dev.uzuvazi.vidurido.mac";

    AppSandbox() : environment(QProcessEnvironment::systemEnvironment()) {
        const auto set = [&](const char* name, const std::filesystem::path& path) {
            std::filesystem::create_directories(path);
            environment.insert(name, QString::fromStdString(path.string()));
        };
        set("HOME", folder.path() / "home");
        set("XDG_DATA_HOME", folder.path() / "data");
        set("XDG_CONFIG_HOME", folder.path() / "config");
        set("XDG_STATE_HOME", folder.path() / "state");
        set("XDG_CACHE_HOME", folder.path() / "cache");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        AppSettings settings;
        settings.welcomeCompleted = true;
        settings.closeNoticeShown = true;
        save(settings);
    }

    void save(const AppSettings& settings) const { store().save(settings); }
    AppSettings settings() const { return store().load(); }

    // The app's data folder: state.json, the ledger, the CSV logs.
    std::filesystem::path dataFolder() const { return folder.path() / "data" / appFolder; }

    // A desktop entry of the sandbox's own, for the app to name an app by; its path.
    std::filesystem::path addApplication(const std::string& id, const std::string& name) const {
        const std::filesystem::path applications = folder.path() / "data" / "applications";
        std::filesystem::create_directories(applications);
        const std::filesystem::path entry = applications / (id + ".desktop");
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=true\n";
        return entry;
    }

    // Starts the program in these folders; false when it could not start. Its stderr goes to
    // `errorFile`, else to the test's own.
    bool start(QProcess& process, const QStringList& arguments = {}, const QString& errorFile = {}) const {
        process.setProcessEnvironment(environment);
        if (errorFile.isEmpty()) {
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        } else {
            process.setStandardErrorFile(errorFile);
        }
        process.start(VANTOREL_APP, arguments);
        return process.waitForStarted(10000);
    }

    TemporaryDirectory folder;
    QProcessEnvironment environment;

  private:
    SettingsStore store() const {
        return SettingsStore(
            std::make_shared<QSettingsBackingStore>(folder.path() / "config" / appFolder / "settings.json"));
    }
};

// The whole of a file the app wrote, empty when it is missing.
inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// How often `part` stands in `text`, without overlaps.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

} // namespace vantorel::testing
