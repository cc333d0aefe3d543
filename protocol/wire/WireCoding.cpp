/*
 * Turns JSON text into values and back, and reads single fields strictly for the message and type
 * readers. A reader passes its value through object(), picks a key with required() or optional(),
 * then hands the result to a typed reader such as string() or integer(). Failures leave as
 * WireCodingError, whose text names the key wherever a field reader raised it.
 */
#include "protocol/wire/WireCoding.h"

#include "protocol/wire/WireFields.h"

#include <cmath>
#include <limits>

namespace vantorel {

namespace WireCoding {

std::int64_t millisecondsFromDate(double secondsSince1970) {
    double milliseconds = std::round(secondsSince1970 * 1000.0); // halves away from zero
    constexpr double twoTo63 = 9223372036854775808.0;
    // The range is settled before the cast, because casting NaN or an out-of-range double to an
    // integer is undefined. In range, 0.0625 s becomes 62.5 and then 63, and -0.0625 s becomes
    // -63.
    if (std::isnan(milliseconds) || milliseconds <= -twoTo63) {
        return std::numeric_limits<std::int64_t>::min();
    }
    if (milliseconds >= twoTo63) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(milliseconds);
}

WireJson encodeDate(double secondsSince1970) {
    return millisecondsFromDate(secondsSince1970);
}

double decodeDate(const WireJson& value) {
    if (value.is_number_integer()) {
        // is_number_integer() is also true for unsigned values, so the unsigned case is split off
        // here; read as signed, a number above 2^63-1 would turn negative.
        if (value.is_number_unsigned()) {
            // Beyond the 64-bit signed range the number is read as a double, as any other.
            return static_cast<double>(value.get<std::uint64_t>()) / 1000.0;
        }
        return static_cast<double>(value.get<std::int64_t>()) / 1000.0;
    }
    if (!value.is_number_float()) {
        throw WireCodingError(WireCodingError::Kind::typeMismatch,
                              std::string("expected a number of milliseconds, found ") + value.type_name());
    }
    double milliseconds = value.get<double>();
    // JSON text cannot spell NaN or infinity, but a value built in code can hold them.
    if (!std::isfinite(milliseconds)) {
        throw WireCodingError(WireCodingError::Kind::dataCorrupted, "non-finite date");
    }
    return milliseconds / 1000.0;
}

WireJson parse(std::string_view text) {
    // The last argument turns the library's exceptions off, so bad text comes back as a discarded
    // value and can be reported as a WireCodingError like other failures.
    WireJson json = WireJson::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) {
        throw WireCodingError(WireCodingError::Kind::dataCorrupted, "the data is not valid JSON");
    }
    return json;
}

std::string dump(const WireJson& json) {
    // An indent of -1 keeps the text on one line, and false leaves non-ASCII characters unescaped.
    // The replace handler writes U+FFFD for invalid bytes, where the default handler would throw.
    return json.dump(-1, ' ', false, WireJson::error_handler_t::replace);
}

} // namespace WireCoding

namespace wirefields {
namespace {

std::string quoted(std::string_view key) {
    return "\"" + std::string(key) + "\"";
}

// Builds texts such as "seq": expected an integer, found string.
[[noreturn]] void mismatch(std::string_view key, const char* expected, const WireJson& value) {
    throw WireCodingError(WireCodingError::Kind::typeMismatch,
                          quoted(key) + ": expected " + expected + ", found " + value.type_name());
}

} // namespace

const WireJson& object(const WireJson& value, std::string_view what) {
    if (!value.is_object()) {
        mismatch(what, "an object", value);
    }
    return value;
}

// The result refers into the object passed in, so that object must outlive it; the pointer from
// optional() has the same limit.
const WireJson& required(const WireJson& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end()) {
        throw WireCodingError(WireCodingError::Kind::keyNotFound, "missing key " + quoted(key));
    }
    if (found->is_null()) {
        throw WireCodingError(WireCodingError::Kind::valueNotFound, "null value for key " + quoted(key));
    }
    return *found;
}

const WireJson* optional(const WireJson& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

std::string string(const WireJson& value, std::string_view key) {
    if (!value.is_string()) {
        mismatch(key, "a string", value);
    }
    return value.get_ref<const std::string&>();
}

std::int64_t integer(const WireJson& value, std::string_view key) {
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        // The JSON parser stores non-negative integers as unsigned, so ordinary positive numbers
        // take this path. 9223372036854775807 passes and 9223372036854775808 throws instead of
        // wrapping to a negative number.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw WireCodingError(WireCodingError::Kind::dataCorrupted,
                                  quoted(key) + ": number does not fit in Int64");
        }
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (!value.is_number_float()) {
        mismatch(key, "an integer", value);
    }
    // A whole number written with a fraction or exponent (2.0, 1e3) is still that integer. An
    // integer literal beyond 64 bits also arrives here, rounded: its magnitude is then at least
    // 2^63, so -2^63 itself is refused on this path (as an integer literal it never gets here).
    double number = value.get<double>();
    constexpr double twoTo63 = 9223372036854775808.0;
    // The upper bound is 2^63 and excluded, since the largest Int64 has no exact double. 2.5 fails
    // the trunc test and 1e300 the range test, both before the cast, which would be undefined for
    // 1e300.
    if (!std::isfinite(number) || std::trunc(number) != number || number <= -twoTo63 || number >= twoTo63) {
        throw WireCodingError(WireCodingError::Kind::dataCorrupted,
                              quoted(key) + ": number does not fit in Int64");
    }
    return static_cast<std::int64_t>(number);
}

bool flag(const WireJson& value, std::string_view key) {
    if (!value.is_boolean()) {
        mismatch(key, "true or false", value);
    }
    return value.get<bool>();
}

Uuid uuid(const WireJson& value, std::string_view key) {
    // string() runs first, so a number here is a typeMismatch, while text that does not parse is
    // dataCorrupted.
    auto parsed = Uuid::parse(string(value, key));
    if (!parsed) {
        throw WireCodingError(WireCodingError::Kind::dataCorrupted, quoted(key) + ": not a UUID");
    }
    return *parsed;
}

void unknownCase(std::string_view key, const std::string& text) {
    throw WireCodingError(WireCodingError::Kind::dataCorrupted,
                          quoted(key) + ": unknown value \"" + text + "\"");
}

} // namespace wirefields

} // namespace vantorel
