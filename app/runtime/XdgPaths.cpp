/*
 * Finds the user's home, data and configuration directories from the environment, with fixed
 * fallbacks, and builds the paths without creating or checking them.
 */
#include "app/runtime/XdgPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace vantorel {
namespace {

std::filesystem::path absoluteVariable(const char* name, std::filesystem::path fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::filesystem::path(value) : fallback;
}

} // namespace

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return home;
    }
    // sysconf() answers -1 when the system sets no limit, hence the fixed size.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry gives 0 as well, with `found` left null, so both are tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
        return found->pw_dir;
    }
    return "/";
}

std::filesystem::path xdgDataHome() {
    return absoluteVariable("XDG_DATA_HOME", homeDirectory() / ".local" / "share");
}

std::filesystem::path xdgConfigHome() {
    return absoluteVariable("XDG_CONFIG_HOME", homeDirectory() / ".config");
}

} // namespace vantorel
