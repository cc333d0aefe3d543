/*
 * Makes, reads, writes and hashes 128-bit identifiers held as 16 bytes. Parsing and writing share
 * one layout, 32 hex digits with hyphens at text positions 8, 13, 18 and 23, so written text
 * parses back to the same bytes. Malformed text gives an empty result, while a failing random
 * source throws.
 */
#include "core/base/Uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <string_view>
#include <system_error>

namespace vantorel {
namespace {

constexpr std::array<std::size_t, 4> dashAt{8, 13, 18, 23};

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

bool isDashPosition(std::size_t i) {
    for (std::size_t d : dashAt) {
        if (i == d) {
            return true;
        }
    }
    return false;
}

} // namespace

Uuid Uuid::random() {
    // The kernel's generator, not a hardware instruction or a seeded engine.
    std::array<std::uint8_t, 16> bytes{};
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop asks
    // for the rest until all 16 are filled.
    std::size_t filled = 0;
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
    // Only the top bits are replaced: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes
    // 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isDashPosition(i)) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            continue;
        }
        int value = hexValue(text[i]);
        if (value < 0) {
            return std::nullopt;
        }
        // nibble counts hex digits without the hyphens, at most 32, so the index stays below 16.
        // The first digit of a pair sets the high half and the second is merged in: A then 3 gives
        // 0xA0, then 0xA3.
        std::uint8_t& byte = bytes[nibble / 2];
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::description() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        out.push_back(digits[bytes_[i] >> 4]);
        out.push_back(digits[bytes_[i] & 0x0F]);
    }
    return out;
}

} // namespace vantorel

// Covers the same 16 bytes that equality compares, so equal identifiers hash alike.
std::size_t std::hash<vantorel::Uuid>::operator()(const vantorel::Uuid& uuid) const noexcept {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(uuid.bytes().data()), uuid.bytes().size()));
}
