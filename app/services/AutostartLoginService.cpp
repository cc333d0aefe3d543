/*
 * Turns opening at login on and off by writing or deleting one desktop entry in the autostart
 * folder, and reads that entry back to tell whether it is on. Nothing is cached: the status comes
 * from the file on every call, so a change made to the entry from outside shows up the next time.
 */
#include "app/services/AutostartLoginService.h"

#include "app/runtime/PosixError.h"
#include "app/runtime/SecureFile.h"
#include "app/runtime/XdgPaths.h"
#include "app/services/LaunchLocation.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace vantorel {
namespace {

// One Exec argument: quoted as the desktop entry format asks, then escaped as one of its
// string values (which doubles the backslashes again).
std::string execArgument(const std::string& path) {
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            // First pass: $ becomes \$ and a backslash becomes two. The second pass doubles every
            // backslash, giving \\$ and four backslashes.
            quoted += '\\';
        }
        quoted += c;
    }
    quoted += '"';
    std::string escaped;
    for (const char c : quoted) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '%') {
            // A lone percent sign would start a field code in Exec, so a literal one is written
            // twice.
            escaped += "%%";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

AutostartLoginService::AutostartLoginService()
    : AutostartLoginService(xdgConfigHome() / "autostart", Translocation::runningLocation()) {}

AutostartLoginService::AutostartLoginService(std::filesystem::path autostartFolder,
                                             std::filesystem::path executable)
    : folder_(std::move(autostartFolder)), executable_(std::move(executable)) {}

std::string AutostartLoginService::entryText(const std::filesystem::path& executable) {
    const std::string path = executable.string();
    // Checked here because execArgument passes line breaks through, and one would end the Exec
    // line early and turn the rest of the path into further lines of the entry.
    if (path.find_first_of("\n\r") != std::string::npos || path.find('\0') != std::string::npos) {
        throw std::invalid_argument("the app's path cannot be written into an autostart entry");
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vantorel\n"
           "Exec=" +
           execArgument(path) +
           "\n"
           "Icon=dev.uzuvazi.vidurido.mac\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginService::Status AutostartLoginService::status() {
    if (executable_.empty()) {
        return Status::notFound;
    }
    std::ifstream file(entryPath());
    if (!file) {
        return Status::notRegistered;
    }
    for (std::string line; std::getline(file, line);) {
        // Lets "Hidden = true" match as well; the stripped line is only compared, never written
        // back.
        std::erase(line, ' ');
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") {
            return Status::notRegistered;
        }
    }
    return Status::enabled;
}

void AutostartLoginService::registerApp() {
    if (executable_.empty()) {
        throw std::invalid_argument("the app's own path is unknown");
    }
    // Built before anything on disk is touched, so a path that is refused leaves the folder and an
    // earlier entry as they were.
    const std::string text = entryText(executable_);
    SecureFile::ensureDirectory(folder_);
    SecureFile::replaceAtomically(text, entryPath());
}

void AutostartLoginService::unregisterApp() {
    // An entry that is already gone counts as success, so turning it off twice does not throw.
    if (::unlink(entryPath().c_str()) != 0 && errno != ENOENT) {
        throw PosixError::fromErrno("unlink");
    }
}

} // namespace vantorel
