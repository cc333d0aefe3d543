#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

// A 128-bit identifier. Written as 36 characters of upper-case hex with hyphens (8-4-4-4-12),
// read in either case.
class Uuid {
  public:
    Uuid() = default; // all zeros
    explicit Uuid(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A new random (version 4) identifier. Throws std::system_error when the kernel's random
    // source fails.
    static Uuid random();
    static std::optional<Uuid> parse(std::string_view text);

    std::string description() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

  private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace vantorel

template <> struct std::hash<vantorel::Uuid> {
    std::size_t operator()(const vantorel::Uuid& uuid) const noexcept;
};
