#pragma once

#include "core/base/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantorel {

// Where one list's entries sit in the library's entry array.
struct ListIndex {
    // Ascending: the list's own entry order.
    std::vector<std::size_t> positions;
    // Code key to the positions of the entries with that key, each array ascending.
    std::unordered_map<std::string, std::vector<std::size_t>> byCode;

    void append(std::size_t position, const std::string& key);
    // Moves a position from one code key to another, keeping the arrays ascending.
    void recode(std::size_t position, const std::string& oldKey, const std::string& newKey);

    friend bool operator==(const ListIndex&, const ListIndex&) = default;
};

// Lookup tables derived from a library; never stored.
struct LibraryIndex {
    std::unordered_map<Uuid, std::size_t> entryPosition;
    std::unordered_map<Uuid, ListIndex> lists;
    std::unordered_map<Uuid, std::int64_t> outboxSeq;
    std::int64_t resolvedOutboxCount = 0;
    // The highest seq given to each entry's items; pruning leaves it alone.
    std::unordered_map<Uuid, std::int64_t> latestItemSeq;

    friend bool operator==(const LibraryIndex&, const LibraryIndex&) = default;
};

} // namespace vantorel
