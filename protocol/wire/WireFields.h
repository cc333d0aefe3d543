#pragma once

// Strict readers of wire JSON fields, shared by the wire types and messages. No coercion: a
// flag is only true or false, a string only a string, an integer only a whole number that fits
// in 64 bits.

#include "core/base/Uuid.h"
#include "protocol/wire/WireCoding.h"
#include "protocol/wire/WireTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::wirefields {

// The value itself, which must be an object.
const WireJson& object(const WireJson& value, std::string_view what);

// A present, non-null key (keyNotFound / valueNotFound otherwise).
const WireJson& required(const WireJson& object, std::string_view key);
// Absent and null both give nullptr.
const WireJson* optional(const WireJson& object, std::string_view key);

std::string string(const WireJson& value, std::string_view key);
std::int64_t integer(const WireJson& value, std::string_view key);
bool flag(const WireJson& value, std::string_view key);
Uuid uuid(const WireJson& value, std::string_view key);

[[noreturn]] void unknownCase(std::string_view key, const std::string& text);

// An enumeration read as a field of its own: an unknown string fails the enclosing value.
template <typename E> E enumeration(const WireJson& value, std::string_view key) {
    std::string text = string(value, key);
    auto parsed = fromRawValue<E>(text);
    if (!parsed) {
        unknownCase(key, text);
    }
    return *parsed;
}

// An optional enumeration that tolerates strings this side does not know: they read as absent.
template <typename E> std::optional<E> tolerantEnumeration(const WireJson& object, std::string_view key) {
    const WireJson* value = optional(object, key);
    if (!value) {
        return std::nullopt;
    }
    return fromRawValue<E>(string(*value, key));
}

} // namespace vantorel::wirefields
