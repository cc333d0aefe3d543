#pragma once

// Enumerations whose raw value, and JSON form, is the case name. An enumeration opts in by
// specialising RawValues with its case names in declaration order.

#include "core/base/DecodingError.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace vantorel {

template <typename E> struct RawValues;

template <typename E>
concept RawValueEnum = std::is_enum_v<E> && requires {
    RawValues<E>::names;
};

template <RawValueEnum E> constexpr std::string_view rawValue(E value) {
    return RawValues<E>::names[static_cast<std::size_t>(value)];
}

// Absent for a text that names no case (exact, case-sensitive).
template <RawValueEnum E> constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (std::size_t i = 0; i < RawValues<E>::names.size(); ++i) {
        if (RawValues<E>::names[i] == text) {
            return static_cast<E>(i);
        }
    }
    return std::nullopt;
}

// Every case in declaration order.
template <RawValueEnum E> constexpr auto allCases() {
    std::array<E, RawValues<E>::names.size()> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i] = static_cast<E>(i);
    }
    return cases;
}

// JSON coding for the to_json / from_json of each enumeration. A value that is not a string
// fails with typeMismatch, a string that names no case with dataCorrupted.
template <typename Json, RawValueEnum E> void rawValueToJson(Json& json, E value) {
    json = std::string(rawValue(value));
}

template <typename Json, RawValueEnum E>
void rawValueFromJson(const Json& json, E& value, const std::string& codingPath = {}) {
    if (!json.is_string()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, codingPath, "Expected a string");
    }
    const std::string& text = json.template get_ref<const std::string&>();
    std::optional<E> parsed = fromRawValue<E>(text);
    if (!parsed) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath, "Unknown case " + text);
    }
    value = *parsed;
}

} // namespace vantorel
