#pragma once

// The JSON rules of the scan library's records: dates as seconds since 2001-01-01 UTC,
// integers that must be whole and fit 64 bits, values read with their own JSON type only,
// and optional keys for which null reads like a missing key. Used by the record types'
// to_json / from_json; failures are nlohmann::json exceptions.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>

namespace vantorel::librarycoding {

// 2001-01-01 00:00:00 UTC in seconds since 1970. Dates in memory count from 1970.
inline constexpr double referenceDate = 978307200.0;

template <typename Json> Json date(double secondsSince1970) { return Json(secondsSince1970 - referenceDate); }

template <typename Json> double readDate(const Json& json) {
    if (!json.is_number()) {
        throw Json::type_error::create(302, std::string("date must be a number, but is ") + json.type_name(), &json);
    }
    return json.template get<double>() + referenceDate;
}

template <typename Json> std::int64_t readInt(const Json& json) {
    if (json.is_number_unsigned()) {
        auto value = json.template get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw Json::out_of_range::create(406, "integer " + std::to_string(value) + " does not fit", &json);
        }
        return static_cast<std::int64_t>(value);
    }
    if (json.is_number_integer()) {
        return json.template get<std::int64_t>();
    }
    throw Json::type_error::create(302, std::string("type must be an integer, but is ") + json.type_name(), &json);
}

template <typename Json> bool readBool(const Json& json) { return json.template get_ref<const typename Json::boolean_t&>(); }

template <typename Json> const std::string& readString(const Json& json) {
    return json.template get_ref<const typename Json::string_t&>();
}

// The value of an optional key, or null when the key is missing or holds null.
template <typename Json> const Json* optionalValue(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

} // namespace vantorel::librarycoding
