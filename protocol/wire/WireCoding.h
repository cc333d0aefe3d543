#pragma once

// The one JSON configuration of wire messages and handshake payloads: dates are whole
// milliseconds since 1970 on the way out; any number of milliseconds on the way in.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace vantorel {

// Written keys keep the order in which they are set.
using WireJson = nlohmann::ordered_json;

// A failure to read a wire value (the whole message or payload is lost), or to write one.
class WireCodingError : public std::runtime_error {
  public:
    enum class Kind { keyNotFound, valueNotFound, typeMismatch, dataCorrupted, invalidValue };

    WireCodingError(Kind kind, const std::string& description, std::string value = {})
        : std::runtime_error(description), kind_(kind), value_(std::move(value)) {}

    Kind kind() const { return kind_; }
    std::string description() const { return what(); }
    // For invalidValue: the value that could not be written.
    const std::string& value() const { return value_; }

  private:
    Kind kind_;
    std::string value_;
};

namespace WireCoding {

// Seconds since 1970 to whole milliseconds, halves away from zero, saturated to 64 bits;
// NaN writes the smallest integer.
WireJson encodeDate(double secondsSince1970);
std::int64_t millisecondsFromDate(double secondsSince1970);

// Milliseconds since 1970 (fractions kept) to seconds. Throws WireCodingError: typeMismatch
// for a value that is not a number, dataCorrupted "non-finite date".
double decodeDate(const WireJson& value);

// JSON text to a value; throws WireCodingError (dataCorrupted) when the text is not JSON.
WireJson parse(std::string_view text);
// Compact JSON text; text that is not valid UTF-8 is repaired, so writing never fails here.
std::string dump(const WireJson& json);

// Each call is a fresh, unshared coding of one value (T has toJson() and T::fromJson()).
template <typename T> std::string encode(const T& value) {
    return dump(value.toJson());
}
template <typename T> T decode(std::string_view text) {
    return T::fromJson(parse(text));
}

} // namespace WireCoding

} // namespace vantorel
