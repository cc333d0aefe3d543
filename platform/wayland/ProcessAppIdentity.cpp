/*
 * Works out which app a process belongs to from what lies under its directory in proc. identify
 * asks its sources in order, the sandbox file, the cgroup, then the environment, and stops at the
 * first that gives a desktop id; with none, it looks the executable's name up among the desktop
 * entries. The helpers answer an unreadable or unmatched source with an empty string or nullopt,
 * which lets the next source have its turn.
 */
#include "platform/wayland/ProcessAppIdentity.h"

#include "platform/x11/DesktopEntrySet.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace vantorel::wayland {
namespace {

namespace fs = std::filesystem;

// Reads to the end of the stream and asks for no size, as files in /proc report a size of zero. A
// file that can't be opened gives an empty string.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// systemd escapes bytes of a unit name as \xNN ("-" in an id becomes "\x2d").
std::string unescapeUnit(std::string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Needs both digits to be there. In `a\x2db` the backslash is at 1 and 1 + 3 < 6, so "2d"
        // becomes byte 45, "-", and i skips to the last digit. When stoi throws, as on "zz", the
        // backslash is copied as it stands.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
            try {
                out += static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16));
                i += 3;
                continue;
            } catch (const std::exception&) {
            }
        }
        out += name[i];
    }
    return out;
}

// The value of `key` in the [group] of a key file.
std::optional<std::string> keyFileValue(const std::string& text, std::string_view group,
                                        std::string_view key) {
    std::istringstream lines(text);
    bool inGroup = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.front() == '[') {
            inGroup = line == "[" + std::string(group) + "]";
        } else if (inGroup && line.rfind(std::string(key) + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return std::nullopt;
}

std::optional<std::string> environmentValue(const std::string& environ, std::string_view name) {
    const std::string prefix = std::string(name) + "=";
    for (std::size_t start = 0; start < environ.size();) {
        // Entries end in a zero byte; the last may lack it, and the cap at size() then ends it
        // with the text. The prefix holds no zero byte, so a match lies within one entry and the
        // length below can't underflow.
        const std::size_t end = std::min(environ.find('\0', start), environ.size());
        if (environ.compare(start, prefix.size(), prefix) == 0) {
            return environ.substr(start + prefix.size(), end - start - prefix.size());
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string desktopFileID(const std::string& file, const std::vector<fs::path>& folders) {
    if (file.empty()) {
        return {};
    }
    if (std::optional<std::string> id = x11::DesktopEntrySet::idOfFile(file, folders)) {
        return *id;
    }
    // A file outside the folders (a Flatpak export, a build tree) still names its app.
    std::string name = fs::path(file).filename().string();
    constexpr std::string_view suffix = ".desktop";
    if (name.size() > suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return name.substr(0, name.size() - suffix.size());
    }
    return {};
}

} // namespace

// Cuts the unit name down from both ends. "app-gnome-org.gnome.TextEditor-1234.scope" loses
// "app-", ".scope" and then "-1234", and the first dash left parts "gnome" from
// "org.gnome.TextEditor". Anything but an app unit ending in .scope or .service gives none.
std::optional<std::string>
ProcessAppIdentity::desktopIDFromCgroup(std::string_view cgroup,
                                        const std::function<bool(const std::string&)>& installed) {
    // The innermost unit on the last line (cgroup v2 has one line; v1's name=systemd one is last).
    std::string_view line = cgroup;
    // The text ends in a newline; without this trim the last line would be empty.
    while (!line.empty() && line.back() == '\n') {
        line.remove_suffix(1);
    }
    line = line.substr(line.rfind('\n') == std::string_view::npos ? 0 : line.rfind('\n') + 1);
    std::string_view unit = line.substr(line.rfind('/') == std::string_view::npos ? 0 : line.rfind('/') + 1);
    if (unit.rfind("app-", 0) != 0) {
        return std::nullopt;
    }
    unit.remove_prefix(4);
    constexpr std::string_view scope = ".scope";
    constexpr std::string_view service = ".service";
    if (unit.size() > scope.size() && unit.substr(unit.size() - scope.size()) == scope) {
        // app[-LAUNCHER]-ID-RANDOM.scope
        unit.remove_suffix(scope.size());
        const std::size_t dash = unit.rfind('-');
        if (dash == std::string_view::npos) {
            return std::nullopt;
        }
        unit = unit.substr(0, dash);
    } else if (unit.size() > service.size() && unit.substr(unit.size() - service.size()) == service) {
        // app[-LAUNCHER]-ID[@RANDOM].service
        unit.remove_suffix(service.size());
        unit = unit.substr(0, unit.find('@'));
    } else {
        return std::nullopt;
    }
    if (unit.empty()) {
        return std::nullopt;
    }
    // Dashes of the id itself are escaped, so the first plain one ends the launcher's part; an
    // unescaped id of an older launcher is taken whole when it is the one installed.
    const std::string whole = unescapeUnit(unit);
    // Looked for before unescaping: in `gnome-my\x2dapp` only the launcher's dash is plain, and
    // the rest becomes "my-app". Afterwards the two dashes could not be told apart.
    const std::size_t dash = unit.find('-');
    if (dash == std::string_view::npos) {
        return whole;
    }
    const std::string withoutLauncher = unescapeUnit(unit.substr(dash + 1));
    // With "my-app" unescaped, the whole name wins only if it is installed and "app" is not; if
    // both or neither are, or there is no `installed`, the part after the dash is taken.
    if (installed && installed(whole) && !installed(withoutLauncher)) {
        return whole;
    }
    return withoutLauncher;
}

std::optional<x11::AppIdentity> ProcessAppIdentity::identify(std::int32_t pid, x11::DesktopEntries& entries,
                                                             const fs::path& proc) {
    const fs::path process = proc / std::to_string(pid);
    std::error_code error;
    if (pid < 1 || !fs::is_directory(process, error)) {
        return std::nullopt;
    }
    x11::AppIdentity identity;
    identity.pid = pid;

    // The exe link can't be read for every process, such as another user's; comm then stands in,
    // though the kernel cuts that name to 15 characters.
    std::string executable = fs::read_symlink(process / "exe", error).filename().string();
    if (executable.empty()) {
        executable = readFile(process / "comm");
        while (!executable.empty() && executable.back() == '\n') {
            executable.pop_back();
        }
    }
    // " (deleted)" after an update replaced the file.
    if (const std::size_t deleted = executable.find(" (deleted)"); deleted != std::string::npos) {
        executable.erase(deleted);
    }

    const auto installed = [&entries](const std::string& id) { return entries.byID(id).has_value(); };
    std::string desktopID =
        keyFileValue(readFile(process / "root/.flatpak-info"), "Application", "name").value_or("");
    if (desktopID.empty()) {
        desktopID = desktopIDFromCgroup(readFile(process / "cgroup"), installed).value_or("");
    }
    if (desktopID.empty()) {
        // Below the launcher's word: what a process's own environment says. GLib names the
        // process it launched; its children inherit the variable, and with it the name of the
        // app that started them.
        const std::string environ = readFile(process / "environ");
        // With process 5000 launched and 5001 its child, the child inherits "5000", which is not
        // its own pid, and the file named beside it is passed over. Without the pid variable the
        // file is believed.
        const std::optional<std::string> launched =
            environmentValue(environ, "GIO_LAUNCHED_DESKTOP_FILE_PID");
        if (!launched || *launched == std::to_string(pid)) {
            desktopID = desktopFileID(environmentValue(environ, "GIO_LAUNCHED_DESKTOP_FILE").value_or(""),
                                      x11::DesktopEntries::defaultFolders());
        }
        if (desktopID.empty()) {
            desktopID = desktopFileID(environmentValue(environ, "BAMF_DESKTOP_FILE_HINT").value_or(""),
                                      x11::DesktopEntries::defaultFolders());
        }
    }
    std::optional<x11::DesktopEntries::Entry> entry;
    if (!desktopID.empty()) {
        entry = entries.byID(desktopID);
    } else if (!executable.empty()) {
        entry = entries.byID(executable);
        if (!entry) {
            entry = entries.byStartupWMClass(executable);
        }
        if (entry) {
            desktopID = entry->id;
        }
    }

    // The desktop id goes first, so it becomes bundleIdentifier when there is one. When both are
    // "kate", the second is dropped.
    for (const std::string& id : {desktopID, executable}) {
        if (!id.empty() && std::find(identity.ids.begin(), identity.ids.end(), id) == identity.ids.end()) {
            identity.ids.push_back(id);
        }
    }
    if (!identity.ids.empty()) {
        identity.bundleIdentifier = identity.ids.front();
    }
    if (entry && !entry->name.empty()) {
        identity.name = entry->name;
    } else if (!executable.empty()) {
        identity.name = executable;
    } else {
        identity.name = "pid " + std::to_string(pid);
    }
    return identity;
}

} // namespace vantorel::wayland
