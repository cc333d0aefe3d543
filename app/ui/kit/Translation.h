#pragma once

#include <QString>

#include <cstdint>

namespace vantorel {

// Qt's plural forms count in int; a count past its range reads as the nearest end.
int countArgument(std::int64_t count);

// A text looked up by a key of its own rather than by its English wording: the English text
// stands in while no translation has the key.
QString translateWithDefault(const char* context, const char* key, const char* english);

} // namespace vantorel
