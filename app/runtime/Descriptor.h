#pragma once

#include "core/base/FileSystem.h"

namespace vantorel {

// A file descriptor that closes itself on scope exit unless closed explicitly first; one made
// from a bare number belongs to the live file system.
using Descriptor = FileSystem::Descriptor;

} // namespace vantorel
