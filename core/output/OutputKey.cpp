/*
 * Maps output keys to their stored names and back through one name table, which the shared
 * raw-value helpers also read.
 */
#include "core/output/OutputKey.h"

#include "core/base/RawValueEnum.h"

namespace vantorel {

// Names stand in the enum's declaration order, because rawValue uses the key's number as the
// index: OutputKey::tab is 1 and gives "tab".
template <> struct RawValues<OutputKey> {
    static constexpr std::array<std::string_view, 14> names{
        "enter", "tab",  "space", "escape", "backspace", "forwardDelete", "up",
        "down",  "left", "right", "home",   "end",       "pageUp",        "pageDown",
    };
};

namespace {
constexpr auto keys = allCases<OutputKey>();
} // namespace

std::span<const OutputKey> allOutputKeys() {
    return keys;
}

std::string_view rawValue(OutputKey key) {
    return RawValues<OutputKey>::names[static_cast<std::size_t>(key)];
}

std::optional<OutputKey> outputKeyFromRawValue(std::string_view text) {
    return fromRawValue<OutputKey>(text);
}

} // namespace vantorel
