#pragma once

#include "core/base/FileSystem.h"

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>

namespace vantorel {

// The whole of a regular file of ours, or the errno of the failure (EISDIR and EINVAL for a
// folder or another kind of file). Links are not followed.
std::optional<std::string> readWholeFile(FileSystem& fileSystem, const std::filesystem::path& path,
                                         int& error);
// A readWholeFile error for something at the path that is no regular file: a folder, a link, a FIFO.
inline bool isNotAFile(int error) {
    return error == EISDIR || error == EINVAL || error == ELOOP;
}

} // namespace vantorel
