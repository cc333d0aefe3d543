#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

// A 128-bit identifier, written in the 8-4-4-4-12 hexadecimal form with upper-case digits.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};

    // A version-4 identifier from the system's random source.
    static Uuid random();
    // The 8-4-4-4-12 form in either case; nothing for any other text.
    static std::optional<Uuid> parse(std::string_view text);

    std::string text() const;

    auto operator<=>(const Uuid&) const = default;
};

} // namespace vantorel
