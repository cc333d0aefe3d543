#pragma once

#include "core/base/FileSystem.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vantorel {

// The whole of a regular file of ours, or the errno of the failure (EISDIR and EINVAL for a
// folder or another kind of file). Links are not followed.
std::optional<std::string> readWholeFile(FileSystem& fileSystem, const std::filesystem::path& path,
                                         int& error);

} // namespace vantorel
