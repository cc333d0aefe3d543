#pragma once

#include "core/codes/Symbology.h"

#include <string>
#include <string_view>

namespace vantorel {

// How a code is shown to the user.
class CodeFormatter {
  public:
    // A 13-digit EAN-13 is grouped 1, 6, 6 with single spaces; anything else is unchanged.
    static std::string format(std::string_view code, Symbology symbology);
};

} // namespace vantorel
