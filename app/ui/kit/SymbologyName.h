#pragma once

#include <QString>

#include <string_view>

namespace vantorel {

// The name to show for a symbology as it was stored (any case, white space around it); a text
// that names no symbology shows as unknown.
QString symbologyName(std::string_view stored);

} // namespace vantorel
