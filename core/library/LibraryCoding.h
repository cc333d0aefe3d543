#pragma once

// The JSON rules of the scan library's records. Dates are seconds since 2001-01-01 UTC (in
// memory they count from 1970), UUIDs upper-case text, integers whole and within 64 bits;
// every value is read with its own JSON type only, and null reads like a missing key.
// Failures are DecodingErrors whose coding path names the key, as in "lastDelivery.state".

#include "core/base/DecodingError.h"
#include "core/base/RawValueEnum.h"
#include "core/base/Uuid.h"
#include "core/codes/Symbology.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

namespace vantorel::librarycoding {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
inline constexpr double referenceDate = 978307200.0;

// Whole seconds are written without a fraction, as the phone's own coder writes them.
template <typename Json> Json encodeDate(double secondsSince1970) {
    double seconds = secondsSince1970 - referenceDate;
    if (std::trunc(seconds) == seconds && std::fabs(seconds) < 9.0e15) {
        return Json(static_cast<std::int64_t>(seconds));
    }
    return Json(seconds);
}

template <typename Json> void requireObject(const Json& json) {
    if (!json.is_object()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "", "Expected an object");
    }
}

[[noreturn]] inline void typeMismatch(const std::string& key, const char* expected) {
    throw DecodingError(DecodingError::Kind::typeMismatch, key, std::string("Expected ") + expected);
}

template <typename Json> const std::string& text(const Json& value, const std::string& key) {
    if (!value.is_string()) {
        typeMismatch(key, "a string");
    }
    return value.template get_ref<const std::string&>();
}

// One value of type T read from `value`, the value of `key`. A nested record is read by its
// own from_json, its failures placed under `key`.
template <typename T, typename Json> T decode(const Json& value, const std::string& key) {
    if constexpr (std::is_same_v<T, std::string>) {
        return text(value, key);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) {
            typeMismatch(key, "a boolean");
        }
        return value.template get<bool>();
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        std::optional<std::int64_t> number = jsonInt64(value);
        if (!number) {
            typeMismatch(key, "a whole 64-bit integer");
        }
        return *number;
    } else if constexpr (std::is_same_v<T, Uuid>) {
        const std::string& uuidText = text(value, key);
        std::optional<Uuid> uuid = Uuid::parse(uuidText);
        if (!uuid) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, key, "Not a UUID: " + uuidText);
        }
        return *uuid;
    } else if constexpr (std::is_same_v<T, Symbology>) {
        return parseSymbology(text(value, key)); // never fails on a string
    } else if constexpr (RawValueEnum<T>) {
        T result{};
        rawValueFromJson(value, result, key);
        return result;
    } else {
        try {
            return value.template get<T>();
        } catch (const DecodingError& error) {
            std::string path = error.codingPath().empty() ? key : key + "." + error.codingPath();
            throw DecodingError(error.kind(), std::move(path), error.description());
        }
    }
}

template <typename Json> double decodeDate(const Json& value, const std::string& key) {
    if (!value.is_number()) {
        typeMismatch(key, "a number of seconds");
    }
    return value.template get<double>() + referenceDate;
}

template <typename T, typename Json> T required(const Json& object, const char* key) {
    return decode<T>(jsonRequired(object, key), key);
}

// Absent when the key is missing or holds null.
template <typename T, typename Json> std::optional<T> optional(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    return decode<T>(*found, key);
}

template <typename Json> double requiredDate(const Json& object, const char* key) {
    return decodeDate(jsonRequired(object, key), key);
}

template <typename Json> std::optional<double> optionalDate(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    return decodeDate(*found, key);
}

} // namespace vantorel::librarycoding
