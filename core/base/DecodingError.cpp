/*
 * Builds decoding errors and provides the strict JSON lookups that go with them. jsonRequired
 * reports a bad key by throwing, whereas jsonInt64 returns none and leaves the error to its
 * caller. Both have overloads for the two nlohmann JSON types that forward to a shared template.
 */
#include "core/base/DecodingError.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace vantorel {
namespace {

std::string message(const std::string& codingPath, const std::string& description) {
    return codingPath.empty() ? description : description + " (at " + codingPath + ")";
}

template <typename Json> std::optional<std::int64_t> readInt64(const Json& value) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // is_number_integer is also true for unsigned values, so they are excluded here and get their
    // own range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.template get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        auto unsignedValue = value.template get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(max)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_float()) {
        // Written with a fraction or exponent, or too large for an integer. -2^63 is refused too:
        // as a double it may stand for -9223372036854775809, and the integer form parses exactly.
        double number = value.template get<double>();
        // This is 2^63, exact as a double but one above the int64 maximum, hence `>=`. The range
        // test must precede the cast, which is undefined for values that do not fit. 1e3 gives
        // 1000; 2.5 gives none.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(number) || number != std::trunc(number) || number <= -limit || number >= limit) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

template <typename Json> const Json& readRequired(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end()) {
        throw DecodingError(DecodingError::Kind::keyNotFound, key,
                            std::string("No value for key \"") + key + "\"");
    }
    if (found->is_null()) {
        throw DecodingError(DecodingError::Kind::valueNotFound, key,
                            std::string("Null value for key \"") + key + "\"");
    }
    // Refers into `object`, so it is valid only while that object lives and the element stays in
    // place.
    return *found;
}

} // namespace

// The base class is initialized first, so message() reads both strings before they are moved into
// the members. what() therefore carries the path, as in "text (at key)", while description() stays
// without it.
DecodingError::DecodingError(Kind kind, std::string codingPath, std::string description)
    : std::runtime_error(message(codingPath, description)), kind_(kind), codingPath_(std::move(codingPath)),
      description_(std::move(description)) {}

const nlohmann::json& jsonRequired(const nlohmann::json& object, const char* key) {
    return readRequired(object, key);
}
const nlohmann::ordered_json& jsonRequired(const nlohmann::ordered_json& object, const char* key) {
    return readRequired(object, key);
}

std::optional<std::int64_t> jsonInt64(const nlohmann::json& value) {
    return readInt64(value);
}
std::optional<std::int64_t> jsonInt64(const nlohmann::ordered_json& value) {
    return readInt64(value);
}

} // namespace vantorel
