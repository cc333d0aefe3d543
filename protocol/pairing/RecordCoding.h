#pragma once

// The JSON form of the stored records (paired devices, paired computers): keys in field order,
// bytes as standard Base64 with padding, dates as seconds since 2001-01-01 00:00:00 UTC. Items
// written by earlier versions of the app use exactly this form, so it must not drift.

#include "protocol/wire/ByteEncoding.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

struct PeerKeys;

using RecordJson = nlohmann::ordered_json;

// A value that has no JSON form (a date that is not finite, text that is not UTF-8). Nothing
// is written when it is thrown.
class EncodingError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

namespace RecordCoding {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
inline constexpr double referenceDate = 978307200.0;

std::string base64Encoded(std::span<const std::uint8_t> bytes);
// Padded standard Base64 and nothing else (no white space, no URL alphabet).
std::optional<Bytes> base64Decoded(std::string_view text);

// Dates are held as seconds since 1970. Throws EncodingError for a date that is not finite.
RecordJson encodeDate(double secondsSince1970, const char* key);

// Field readers: each throws DecodingError naming the key (typeMismatch for another JSON type,
// dataCorrupted for bad Base64 or a number out of range).
std::string string(const RecordJson& value, const char* key);
Bytes bytes(const RecordJson& value, const char* key);
double date(const RecordJson& value, const char* key);
bool flag(const RecordJson& value, const char* key);
std::vector<std::string> strings(const RecordJson& value, const char* key);

// The object itself; a record is always an object.
const RecordJson& object(const RecordJson& value);
// Absent and null are both missing.
const RecordJson* optional(const RecordJson& object, const char* key);

// Texts as characters: canonically equivalent texts are equal.
bool sameText(std::string_view a, std::string_view b);
bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b);
// Element by element, in order.
bool sameTexts(const std::vector<std::string>& a, const std::vector<std::string>& b);

// Both keys of a record when each is 32 bytes; otherwise nothing, and the record (named by what
// and its id, never by its keys) is logged.
std::optional<PeerKeys> usableKeys(const Bytes& publicKey, const Bytes& deviceKey, std::string_view what);

} // namespace RecordCoding

} // namespace vantorel
