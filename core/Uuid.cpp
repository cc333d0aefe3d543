/*
 * Generates, parses, prints and hashes 16-byte UUIDs. Parsing and printing share one layout, two
 * hex digits per byte with hyphens at fixed places, so printed text parses back to the same bytes.
 * The JSON functions build on them, writing upper case and turning a failed parse into an
 * exception.
 */
#include "core/Uuid.h"

#include <nlohmann/json.hpp>

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace vantorel {
namespace {

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string format(const Uuid::Bytes& bytes, const char* digits) {
    std::string text;
    text.reserve(36);
    // Hyphens go before bytes 4, 6, 8 and 10, which puts them at text offsets 8, 13, 18 and 23, as
    // isHyphenPosition expects.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

template <typename Json> void read(const Json& json, Uuid& uuid) {
    const std::string& text = json.template get_ref<const std::string&>();
    std::optional<Uuid> parsed = Uuid::parse(text);
    if (!parsed) {
        throw Json::other_error::create(599, "\"" + text + "\" is not a UUID", &json);
    }
    uuid = *parsed;
}

} // namespace

Uuid Uuid::random() {
    Bytes bytes{};
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // continues from `filled` until the array is full.
    while (filled < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
    // The masks keep the remaining random bits: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8
    // becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        int high = hexValue(text[i]);
        // Stays in range and off the hyphen places because each group has an even number of
        // digits; the last pair is at 34 and 35. "4f" gives 4 and 15, so the byte is 79.
        int low = hexValue(text[++i]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes[byte++] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return Uuid(bytes);
}

std::string Uuid::uppercaseString() const { return format(bytes_, "0123456789ABCDEF"); }
std::string Uuid::lowercaseString() const { return format(bytes_, "0123456789abcdef"); }

void to_json(nlohmann::json& json, const Uuid& uuid) { json = uuid.uppercaseString(); }
void from_json(const nlohmann::json& json, Uuid& uuid) { read(json, uuid); }
void to_json(nlohmann::ordered_json& json, const Uuid& uuid) { json = uuid.uppercaseString(); }
void from_json(const nlohmann::ordered_json& json, Uuid& uuid) { read(json, uuid); }

} // namespace vantorel

std::size_t std::hash<vantorel::Uuid>::operator()(const vantorel::Uuid& uuid) const noexcept {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, uuid.bytes().data(), 8);
    std::memcpy(&low, uuid.bytes().data() + 8, 8);
    // Multiplying one half first keeps UUIDs with two equal halves from all cancelling to zero in
    // the XOR.
    return std::hash<std::uint64_t>{}(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
