// Entry queries and list counts.
#include "core/base/Unicode.h"
#include "core/library/Quantity.h"
#include "core/library/QueryMatcher.h"
#include "core/library/ScanLibrary.h"

#include <algorithm>

namespace vantorel {
namespace {

bool isAscii(std::string_view text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test without the
    // cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Canonically equivalent codes are equal; otherwise scalar order of their NFC forms, which for
// UTF-8 is byte order.
int compareCodes(const std::string& a, const std::string& b) {
    // NFC leaves ASCII text unchanged, so the usual codes are compared directly, without building
    // two normalized strings for each comparison of a sort.
    if (isAscii(a) && isAscii(b)) {
        return a.compare(b);
    }
    return unicode::nfc(a).compare(unicode::nfc(b));
}

} // namespace

// Filters and sorts positions, and copies entries only for the final result. An unknown or empty
// list gives an empty result.
std::vector<ScanEntry> ScanLibrary::queryEntries(const Uuid& listId, const EntryFilter& filter,
                                                 EntrySort sort) const {
    std::vector<ScanEntry> result;
    auto found = index.lists.find(listId);
    if (found == index.lists.end() || found->second.positions.empty()) {
        return result;
    }
    std::optional<QueryMatcher> matcher = QueryMatcher::make(filter.query);
    std::vector<std::size_t> kept;
    for (std::size_t position : found->second.positions) {
        const ScanEntry& entry = entries[position];
        if (!filter.matches(entry)) {
            continue;
        }
        // With no matcher the query excludes nothing. Otherwise a match in either the code or the
        // note is enough to keep the entry.
        if (matcher && !matcher->code.matches(entry.code) && !matcher->note.matches(entry.note)) {
            continue;
        }
        kept.push_back(position);
    }
    sortPositions(kept, sort);
    result.reserve(kept.size());
    for (std::size_t position : kept) {
        result.push_back(entries[position]);
    }
    return result;
}

void ScanLibrary::sortPositions(std::vector<std::size_t>& positions, EntrySort sort) const {
    auto at = [&](std::size_t position) -> const ScanEntry& { return entries[position]; };
    switch (sort) {
    case EntrySort::newest:
    case EntrySort::oldest: {
        // Scans usually arrive in time order, so one linear check often saves the sort.
        bool inOrder = std::is_sorted(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
            return at(a).scannedAt < at(b).scannedAt;
        });
        if (!inOrder) {
            std::sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
                if (at(a).scannedAt != at(b).scannedAt) {
                    return at(a).scannedAt < at(b).scannedAt;
                }
                // std::sort does not keep equal elements in order, so the position settles ties
                // here and in the other sorts, making the result repeatable.
                return a < b;
            });
        }
        // Newest is the exact reverse of oldest, ties included: positions 0, 1, 2 scanned at 10,
        // 20, 20 come out as 2, 1, 0.
        if (sort == EntrySort::newest) {
            std::reverse(positions.begin(), positions.end());
        }
        return;
    }
    case EntrySort::codeAscending:
        std::sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
            int order = compareCodes(at(a).code, at(b).code);
            return order != 0 ? order < 0 : a < b;
        });
        return;
    case EntrySort::quantityDescending:
        // Equal quantities fall back to code order. Quantities 5, 2, 5 with codes B, A, A give
        // positions 2, 0, 1.
        std::sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
            if (at(a).quantity != at(b).quantity) {
                return at(a).quantity > at(b).quantity;
            }
            int order = compareCodes(at(a).code, at(b).code);
            return order != 0 ? order < 0 : a < b;
        });
        return;
    }
}

// Sums up a list in one pass over its entries. An unknown list returns the default counts, and the
// expected, found, missing and extra figures are only filled in for checklists.
ListStats ScanLibrary::stats(const Uuid& listId) const {
    ListStats stats;
    auto found = index.lists.find(listId);
    if (found == index.lists.end()) {
        return stats;
    }
    const ListIndex& listIndex = found->second;
    const ScanList* owner = list(listId);
    const bool isChecklist = owner && owner->kind == ListKind::check;
    stats.entries = static_cast<std::int64_t>(listIndex.positions.size());
    stats.uniqueCodes = static_cast<std::int64_t>(listIndex.byCode.size());
    for (std::size_t position : listIndex.positions) {
        const ScanEntry& entry = entries[position];
        stats.totalQuantity = quantity::saturatingAdd(stats.totalQuantity, entry.quantity);
        if (entry.lastDelivery) {
            DeliveryState state = entry.lastDelivery->state;
            stats.queued += state == DeliveryState::queued ? 1 : 0;
            // Logged and rejected deliveries are counted together; other states, including
            // notSent, add nothing here.
            stats.notTyped += state == DeliveryState::logged || state == DeliveryState::rejected ? 1 : 0;
        }
        if (!isChecklist) {
            continue;
        }
        if (entry.expectedQuantity) {
            std::int64_t expected = *entry.expectedQuantity;
            stats.expectedTotal = quantity::saturatingAdd(stats.expectedTotal, expected);
            // Capping at the expected amount keeps a surplus of one code from hiding a shortage of
            // another. With 7 of 5 and 3 of 5, foundTotal is 8 of 10 and missingCodes is 1.
            stats.foundTotal = quantity::saturatingAdd(stats.foundTotal, std::min(entry.quantity, expected));
            stats.missingCodes += entry.quantity < expected ? 1 : 0;
        } else {
            // A checklist entry without an expected quantity was not asked for, so it counts as
            // extra and stays out of both totals.
            ++stats.extraCodes;
        }
    }
    return stats;
}

} // namespace vantorel
