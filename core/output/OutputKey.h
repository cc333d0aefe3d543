#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vantorel {

// A named key a template can press. Stored as the case name; the declaration order is the
// order the template editor offers them in.
enum class OutputKey {
    enter,
    tab,
    space,
    escape,
    backspace,
    forwardDelete,
    up,
    down,
    left,
    right,
    home,
    end,
    pageUp,
    pageDown,
};

// Every key in declaration order.
std::span<const OutputKey> allOutputKeys();

std::string_view rawValue(OutputKey key);
// Exact, case-sensitive case name.
std::optional<OutputKey> outputKeyFromRawValue(std::string_view text);

} // namespace vantorel
