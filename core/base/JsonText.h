#pragma once

#include <string>
#include <string_view>

namespace vantorel {

// Appends `text` as a JSON string in the form our own files use: '"', '\\' and '/' escaped,
// \b \f \n \r \t by name, other control characters as \u00xx (lower-case hex), everything
// else as raw UTF-8. Each byte that does not start a well-formed sequence becomes U+FFFD, so
// one bad byte never makes the whole file unreadable.
void appendJsonString(std::string& out, std::string_view text);

} // namespace vantorel
