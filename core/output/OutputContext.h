#pragma once

#include "core/base/TimeZone.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {

// The values of one scan that a template can type.
struct OutputContext {
    std::string code;      // as received
    std::string symbology; // as the phone sent it, normally a Symbology case name
    std::int64_t quantity = 0;
    std::string deviceName;
    std::optional<std::string> listName;
    double date = 0;   // when the scan was made, seconds since 1970
    TimeZone timeZone; // in which `date` and `time` components are written
};

} // namespace vantorel
