#pragma once

#include <filesystem>

namespace vantorel {

// The app id names our folders in the XDG base directories.
inline constexpr const char* appIdentifier = "dev.uzuvazi.vidurido.mac";

// $HOME, else the password database's home of the effective user, else "/".
std::filesystem::path homeDirectory();
// $XDG_DATA_HOME when absolute (relative values are invalid), else ~/.local/share.
std::filesystem::path xdgDataHome();
// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::filesystem::path xdgConfigHome();

} // namespace vantorel
