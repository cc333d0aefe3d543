#include "app/services/LaunchLocation.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace vantorel::Translocation {
namespace {

namespace fs = std::filesystem;

// Follows every symbolic link along the path lexically, so a link to an unmounted volume
// still shows where it points. Loops end after a fixed number of hops, as the kernel does.
fs::path resolveLinks(const fs::path& location) {
    fs::path pending = location.is_absolute() ? location : fs::absolute(location);
    int hops = 0;
    bool changed = true;
    while (changed && hops < 40) {
        changed = false;
        fs::path resolved = "/";
        for (auto part = std::next(pending.begin()); part != pending.end(); ++part) {
            fs::path next = resolved / *part;
            std::error_code error;
            if (fs::is_symlink(fs::symlink_status(next, error))) {
                fs::path target = fs::read_symlink(next, error);
                if (!error) {
                    fs::path rest;
                    for (auto tail = std::next(part); tail != pending.end(); ++tail) {
                        rest /= *tail;
                    }
                    fs::path joined = target.is_absolute() ? target : resolved / target;
                    pending = rest.empty() ? joined : joined / rest;
                    ++hops;
                    changed = true;
                    break;
                }
            }
            resolved = std::move(next);
        }
        if (!changed) {
            pending = resolved;
        }
    }
    return pending.lexically_normal();
}

} // namespace

bool isTranslocated(const std::filesystem::path& location) {
    const std::string path = resolveLinks(location).string();
    // Where desktops mount removable media (udisks2: /media/<user>/, /run/media/<user>/): an
    // autostart entry pointing there fails whenever the stick is out.
    return path.find("/AppTranslocation/") != std::string::npos || path.starts_with("/Volumes/") ||
           path.starts_with("/media/") || path.starts_with("/run/media/");
}

std::filesystem::path runningLocation() {
    if (const char* image = std::getenv("APPIMAGE"); image != nullptr && *image == '/') {
        return image;
    }
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : executable;
}

} // namespace vantorel::Translocation
