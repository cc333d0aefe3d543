#pragma once

#include "platform/x11/AppIdentity.h"
#include "platform/x11/DesktopEntries.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::wayland {

// The application a process belongs to, for a Wayland session, where no window property names
// it: its desktop-file id from what launched it (Flatpak's sandbox, the systemd unit that
// desktops start apps in, GLib's launch variable), else from a desktop entry named after its
// executable; else the executable's name stands for it.
class ProcessAppIdentity {
  public:
    // The identity of process `pid`; none when the process does not exist. `proc` is where the
    // process table is mounted.
    static std::optional<x11::AppIdentity> identify(std::int32_t pid, x11::DesktopEntries& entries,
                                                    const std::filesystem::path& proc = "/proc");

    // The desktop-file id in a process's /proc/PID/cgroup, from the systemd unit a desktop
    // starts an app in ("app-gnome-org.gnome.TextEditor-1234.scope",
    // "app-org.kde.kate@ab12.service"). `installed` tells which candidate is a known entry when
    // the launcher's part cannot be told from the id's own dashes.
    static std::optional<std::string>
    desktopIDFromCgroup(std::string_view cgroup, const std::function<bool(const std::string&)>& installed);
};

} // namespace vantorel::wayland
