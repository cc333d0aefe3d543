#pragma once

#include "app/services/LoginItem.h"

#include <filesystem>
#include <string>

namespace vantorel {

// "Open at login" as an XDG autostart entry named after the app id. The entry starts the
// executable (or AppImage) that wrote it.
class AutostartLoginService : public LoginService {
  public:
    static constexpr const char* entryName = "dev.uzuvazi.vidurido.mac.desktop";

    // `autostartFolder` defaults to $XDG_CONFIG_HOME/autostart; `executable` to the running
    // location. An empty executable makes the service unavailable.
    AutostartLoginService();
    AutostartLoginService(std::filesystem::path autostartFolder, std::filesystem::path executable);

    // enabled while our entry is there and not hidden; notFound without an executable.
    Status status() override;
    // Throws PosixError, or std::invalid_argument for a path an entry cannot hold.
    void registerApp() override;
    void unregisterApp() override;

    std::filesystem::path entryPath() const { return folder_ / entryName; }
    static std::string entryText(const std::filesystem::path& executable);

  private:
    std::filesystem::path folder_;
    std::filesystem::path executable_;
};

} // namespace vantorel
