/*
 * Turns the field values of stored records into JSON and back, and compares and checks them. A
 * reader tests the JSON type first and the content second, and its DecodingError carries the key,
 * so the failing field can be told from the error. Binary fields and text lists are both read
 * through the plain text reader, and the text comparisons all rest on one canonical comparison. No
 * state is kept between calls.
 */
#include "protocol/pairing/RecordCoding.h"

#include "core/base/DecodingError.h"
#include "core/base/Unicode.h"
#include "protocol/pairing/TrustedDevice.h"
#include "protocol/support/ProtocolLog.h"
#include "protocol/wire/VantorelProtocol.h"

#include <sodium.h>

#include <algorithm>
#include <cmath>

namespace vantorel::RecordCoding {
namespace {

constexpr int variant = sodium_base64_VARIANT_ORIGINAL;

[[noreturn]] void mismatch(const char* key, const char* expected, const RecordJson& value) {
    throw DecodingError(DecodingError::Kind::typeMismatch, key,
                        std::string("Expected to decode ") + expected + " but found " + value.type_name() +
                            " instead.");
}

} // namespace

std::string base64Encoded(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return {}; // libsodium must not see a null buffer
    }
    // The encoded length includes a terminating zero that libsodium writes: 32 bytes need 44
    // characters, so the buffer starts at 45.
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), variant);
    text.resize(text.size() - 1); // the terminator that the encoded length counts
    return text;
}

std::optional<Bytes> base64Decoded(std::string_view text) {
    // Padded Base64 comes in groups of four characters, so a text of 43 is refused before it is
    // decoded.
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    if (text.empty()) {
        return Bytes{};
    }
    // Upper bound of three bytes for each four characters. A 32-byte key arrives as 44 characters
    // and gets 33 bytes here; the resize at the end drops the one that its padding leaves unused.
    Bytes bytes(text.size() / 4 * 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // With an end pointer given, libsodium reports where it stopped instead of failing on trailing
    // text, so a zero result is not enough: end must also be the end of the input. No characters
    // are named as ignorable, so white space stops it too.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          variant) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

RecordJson encodeDate(double secondsSince1970, const char* key) {
    if (!std::isfinite(secondsSince1970)) {
        throw EncodingError(std::string("Unable to encode a date that is not finite at \"") + key + "\"");
    }
    // A date of 978307260 is stored as 60; dates before 2001 become negative.
    return secondsSince1970 - referenceDate;
}

std::string string(const RecordJson& value, const char* key) {
    if (!value.is_string()) {
        mismatch(key, "a string", value);
    }
    return value.get_ref<const std::string&>();
}

Bytes bytes(const RecordJson& value, const char* key) {
    auto decoded = base64Decoded(string(value, key));
    if (!decoded) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, key, "Encountered Data is not valid Base64.");
    }
    return std::move(*decoded);
}

double date(const RecordJson& value, const char* key) {
    // Integers count as numbers too, so a stored 60 without a fraction reads as 978307260.
    if (!value.is_number()) {
        mismatch(key, "a number", value);
    }
    double seconds = value.get<double>();
    if (!std::isfinite(seconds)) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, key, "The date is not a finite number.");
    }
    return seconds + referenceDate;
}

bool flag(const RecordJson& value, const char* key) {
    if (!value.is_boolean()) {
        mismatch(key, "a boolean", value);
    }
    return value.get<bool>();
}

std::vector<std::string> strings(const RecordJson& value, const char* key) {
    if (!value.is_array()) {
        mismatch(key, "an array", value);
    }
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The index goes into the key, so a wrong second element of "hosts" is reported as
        // "hosts[1]".
        std::string path = std::string(key) + "[" + std::to_string(i) + "]";
        texts.push_back(string(value[i], path.c_str()));
    }
    return texts;
}

const RecordJson& object(const RecordJson& value) {
    if (!value.is_object()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "",
                            std::string("Expected to decode a dictionary but found ") + value.type_name() +
                                " instead.");
    }
    return value;
}

const RecordJson* optional(const RecordJson& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    // Points into the given object, so it must not outlive that object or a change to it.
    return &*found;
}

bool sameText(std::string_view a, std::string_view b) {
    return a == b || unicode::canonicallyEqual(a, b);
}

bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // With at least one side absent, they are equal only if both are; an absent text differs from
    // an empty one.
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return sameText(*a, *b);
}

bool sameTexts(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // The four-iterator form compares lengths as well, so a list never equals a longer one that
    // starts with it.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const std::string& x, const std::string& y) { return sameText(x, y); });
}

std::optional<PeerKeys> usableKeys(const Bytes& publicKey, const Bytes& deviceKey, std::string_view what) {
    // The copies below do not check bounds, so this test is what keeps a longer key from being
    // written past the fixed-size arrays.
    if (publicKey.size() != Curve25519PublicKey::length || deviceKey.size() != 32) {
        receiverLogger().error(std::string(what) + " " + keyId(publicKey) + " has a public key of " +
                               std::to_string(publicKey.size()) + " bytes and a device key of " +
                               std::to_string(deviceKey.size()) + " bytes; it has no usable key");
        return std::nullopt;
    }
    Curve25519PublicKey::Raw raw{};
    std::copy(publicKey.begin(), publicKey.end(), raw.begin());
    PeerKeys keys{Curve25519PublicKey(raw), {}};
    std::copy(deviceKey.begin(), deviceKey.end(), keys.deviceKey.begin());
    return keys;
}

} // namespace vantorel::RecordCoding
