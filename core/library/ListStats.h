#pragma once

#include <cstdint>

namespace vantorel {

// Counts of one list. All count entries except the three quantity sums.
struct ListStats {
    std::int64_t entries = 0;
    std::int64_t totalQuantity = 0;
    std::int64_t uniqueCodes = 0;
    std::int64_t queued = 0;
    std::int64_t notTyped = 0;
    // The rest only for checklists.
    std::int64_t expectedTotal = 0;
    std::int64_t foundTotal = 0;
    std::int64_t missingCodes = 0;
    std::int64_t extraCodes = 0;

    friend bool operator==(const ListStats&, const ListStats&) = default;
};

} // namespace vantorel
