/*
 * Serves lookups from a cached DesktopEntrySet under one mutex: each lookup first compares the
 * folders' modification times with those of the last read, and rereads everything when one
 * differs.
 */
#include "platform/x11/DesktopEntries.h"

namespace vantorel::x11 {

DesktopEntries::DesktopEntries(std::vector<std::filesystem::path> folders)
    : folders_(std::move(folders)), seen_(folders_.size()) {}

std::optional<DesktopEntries::Entry> DesktopEntries::byID(std::string_view id) {
    std::lock_guard lock(mutex_);
    refreshLocked();
    const Entry* entry = entries_.byID(id);
    return entry ? std::optional<Entry>(*entry) : std::nullopt;
}

std::optional<DesktopEntries::Entry> DesktopEntries::byStartupWMClass(std::string_view wmClass) {
    std::lock_guard lock(mutex_);
    refreshLocked();
    const Entry* entry = entries_.byStartupWMClass(wmClass);
    return entry ? std::optional<Entry>(*entry) : std::nullopt;
}

void DesktopEntries::refreshLocked() {
    std::vector<std::optional<std::filesystem::file_time_type>> now(folders_.size());
    for (std::size_t index = 0; index < folders_.size(); ++index) {
        std::error_code error;
        const auto time = std::filesystem::last_write_time(folders_[index], error);
        // A folder whose time cannot be read stays nullopt, so its appearing or vanishing counts
        // as a change too.
        if (!error) {
            now[index] = time;
        }
    }
    if (loaded_ && now == seen_) {
        return;
    }
    // These times were taken before the read, so a folder changed during it can still differ at
    // the next lookup.
    seen_ = std::move(now);
    loaded_ = true;
    entries_ = DesktopEntrySet::read(folders_);
}

} // namespace vantorel::x11
