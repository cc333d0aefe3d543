#pragma once

#include "core/base/FileSystem.h"
#include "core/base/Uuid.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

// Whole-file replacement, synced appends, private folders and moving damaged files aside.
// Failures are std::system_error in the generic category, carrying the errno.
class DurableFiles {
  public:
    DurableFiles(std::shared_ptr<FileSystem> fileSystem, std::function<Uuid()> newId);

    // Through a synced hidden ".tmp" file and a rename: a reader sees the old file or the
    // new one. The folder is not synced.
    void writeDurably(std::string_view bytes, const std::string& target);
    // Appends and syncs; a file it creates is made durable in its folder too. On failure
    // part of the bytes may stand at the end of the file.
    void appendDurably(std::string_view bytes, const std::string& path);
    void writeAll(std::string_view bytes, int fd);
    // With its missing parents, each synced into its own parent; an existing folder is brought
    // back to mode 0700.
    void createPrivateStoreDirectory(const std::string& path);
    // Renames an item to "<name>.corrupt-<seconds>[-n]" beside it, never over anything. None
    // when it could not be moved.
    std::optional<std::string> moveAside(const std::string& path, double now);
    void syncDirectory(const std::string& path);

    FileSystem& fileSystem() { return *fileSystem_; }

  private:
    std::shared_ptr<FileSystem> fileSystem_;
    std::function<Uuid()> newId_;
};

// The folder part and the last component of a path.
std::string parentPath(const std::string& path);
std::string lastComponent(const std::string& path);

} // namespace vantorel
