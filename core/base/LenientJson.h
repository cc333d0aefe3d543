#pragma once

// Readers for JSON values whose keys are read one by one: a missing key or one of the wrong
// type gives nothing, and the caller puts its default in place. Only a value that is not an
// object fails, with the library's own type error.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace vantorel::lenient {

// The object's members; throws nlohmann's type_error when the value is not an object.
template <typename Json> const typename Json::object_t& object(const Json& json) {
    return json.template get_ref<const typename Json::object_t&>();
}

template <typename Json> const Json* member(const Json& json, const char* key) {
    auto it = json.find(key);
    return it == json.end() ? nullptr : &*it;
}

template <typename Json> std::optional<std::string> string(const Json& json, const char* key) {
    const Json* value = member(json, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->template get<std::string>();
}

// Whole numbers that fit a signed 64-bit integer; fractions and larger numbers give nothing.
template <typename Json> std::optional<std::int64_t> integer(const Json& json, const char* key) {
    const Json* value = member(json, key);
    if (value == nullptr || !value->is_number_integer()) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        auto unsignedValue = value->template get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    return value->template get<std::int64_t>();
}

template <typename Json> std::optional<bool> boolean(const Json& json, const char* key) {
    const Json* value = member(json, key);
    if (value == nullptr || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->template get<bool>();
}

// Optional fields are written only when set.
template <typename Json, typename Value>
void setIfPresent(Json& json, const char* key, const std::optional<Value>& value) {
    if (value) {
        json[key] = *value;
    }
}

} // namespace vantorel::lenient
