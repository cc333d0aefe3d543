#pragma once

#include <filesystem>

namespace vantorel::Translocation {

// Why a copy into the applications folder failed. Linux never moves the app, but the alerts
// for each case stay in the catalogue.
enum class MoveError { otherAppInTheWay, copyFailed, running };

// Whether the app runs from a location it cannot stay in: a randomised translocation folder,
// a mounted disk image or removable media. Symbolic links are resolved first, even ones whose
// target is missing.
bool isTranslocated(const std::filesystem::path& location);

// What the app runs from: $APPIMAGE when set (the mounted image is temporary, the file is
// not), else the executable's path.
std::filesystem::path runningLocation();

} // namespace vantorel::Translocation
