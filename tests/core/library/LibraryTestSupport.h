#pragma once

#include "core/library/ScanLibrary.h"

#include <array>
#include <cstdint>

namespace vantorel::testing {

// Readable, ordered ids: 00000000-0000-4000-8000-00000000000N.
inline Uuid testId(std::uint64_t n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    for (int i = 0; i < 7; ++i) {
        bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    return Uuid(bytes);
}

// A clock that moves only when told and ids that count up.
struct FakeWorld {
    double now = 1'000'000'000.0;
    std::uint64_t issued = 0;

    LibraryEnvironment environment() {
        return {[this] { return now; }, [this] { return testId(++issued); }};
    }
};

// Whether the index is what a rebuild would give, and the outbox rules hold. Empty when so,
// otherwise the first broken rule.
std::string brokenInvariant(const ScanLibrary& library);

} // namespace vantorel::testing
