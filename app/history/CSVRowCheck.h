#pragma once

#include <cstdint>
#include <string_view>

namespace vantorel {

// What a month's file held before a row's place when the place was taken: a hash of its bytes
// from `from` up to the place. A start that finds the file ending at or before the row can then
// tell a row that never reached the disk (the bytes before it are as they were) from a file a
// person changed (they are not), without taking an equal row for it.
struct CSVRowCheck {
    // FNV-1a, 64 bits: quick on the acknowledgement's path, and enough to see a change.
    static constexpr std::uint64_t emptyHash = 0xcbf29ce484222325ULL;
    // How far back from a file's end, when the file is opened, its checks start.
    static constexpr std::uint64_t window = 4096;

    std::uint64_t from = 0;
    std::uint64_t hash = emptyHash;

    // `hash` extended by the bytes that follow those it covers.
    static std::uint64_t extend(std::uint64_t hash, std::string_view bytes) {
        for (const char byte : bytes) {
            hash ^= static_cast<unsigned char>(byte);
            hash *= 0x100000001b3ULL;
        }
        return hash;
    }

    friend bool operator==(const CSVRowCheck&, const CSVRowCheck&) = default;
};

} // namespace vantorel
