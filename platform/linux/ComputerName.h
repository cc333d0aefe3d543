#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::ComputerName {

// The name the phone shows for this computer: hostnamed's pretty name, else PRETTY_HOSTNAME
// of /etc/machine-info, else the host name; trimmed, and "Computer" when nothing is left.
std::string current();

// The trimming and fallback applied to whatever name was found.
std::string fromRawName(const std::optional<std::string>& raw);

// PRETTY_HOSTNAME of a machine-info file (shell-style assignments, values possibly quoted).
std::optional<std::string> prettyHostnameFromMachineInfo(std::string_view content);

} // namespace vantorel::ComputerName
