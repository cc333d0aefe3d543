#pragma once

#include "core/base/Uuid.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantorel {

// Ascending positions of the entries under one code key. Most codes occur once in a list, so
// a single position is kept inline and only a repeated code allocates.
class PositionList {
  public:
    PositionList() = default;
    PositionList(std::initializer_list<std::size_t> positions);

    const std::size_t* begin() const { return many_.empty() ? &one_ : many_.data(); }
    const std::size_t* end() const { return begin() + size(); }
    std::size_t size() const { return many_.empty() ? (hasOne_ ? 1 : 0) : many_.size(); }
    bool empty() const { return size() == 0; }
    std::size_t front() const { return *begin(); }
    std::size_t back() const { return *(end() - 1); }

    // Appends a position above every one held.
    void push_back(std::size_t position);
    // Inserts a position where it keeps the list ascending.
    void insert(std::size_t position);
    // Removes every occurrence of a position.
    void erase(std::size_t position);

    friend bool operator==(const PositionList& a, const PositionList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const PositionList& a, const std::vector<std::size_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

  private:
    // Empty, one inline position, or every position in `many_`.
    std::size_t one_ = 0;
    bool hasOne_ = false;
    std::vector<std::size_t> many_;
};

// Where one list's entries sit in the library's entry array.
struct ListIndex {
    // Ascending: the list's own entry order.
    std::vector<std::size_t> positions;
    // Code key to the positions of the entries with that key.
    std::unordered_map<std::string, PositionList> byCode;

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
