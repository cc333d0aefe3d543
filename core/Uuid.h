#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

// A 128-bit identifier. Its text is the 36-character 8-4-4-4-12 hexadecimal form; it is
// written in upper case (files and wire alike) and read in either case.
class Uuid {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil UUID, all zero.
    constexpr Uuid() = default;
    constexpr explicit Uuid(const Bytes& bytes) : bytes_(bytes) {}

    // A version 4 UUID from the kernel's random source. Throws std::system_error if that
    // source fails.
    static Uuid random();
    // Exactly the 36-character hyphenated form, hex digits in either case; nothing else.
    static std::optional<Uuid> parse(std::string_view text);

    const Bytes& bytes() const { return bytes_; }
    std::string uppercaseString() const;
    std::string lowercaseString() const;

    friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    Bytes bytes_{};
};

// Written upper-case; a text that is not a UUID fails with a nlohmann::json exception.
void to_json(nlohmann::json& json, const Uuid& uuid);
void from_json(const nlohmann::json& json, Uuid& uuid);
void to_json(nlohmann::ordered_json& json, const Uuid& uuid);
void from_json(const nlohmann::ordered_json& json, Uuid& uuid);

} // namespace vantorel

template <> struct std::hash<vantorel::Uuid> {
    std::size_t operator()(const vantorel::Uuid& uuid) const noexcept;
};
