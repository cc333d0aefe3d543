#pragma once

#include "core/codes/Symbology.h"
#include "core/library/ChecklistStatus.h"
#include "core/library/DeliveryState.h"
#include "core/library/ScanEntry.h"

#include <optional>
#include <string>
#include <unordered_set>

namespace vantorel {

// The conditions of an entry query. An absent set imposes nothing; a present empty set
// accepts nothing.
struct EntryFilter {
    // Matched by the query, not by `matches`.
    std::string query;
    std::optional<std::unordered_set<DeliveryState>> states;
    bool unsentOnly = false;
    // Last delivery `logged` or `rejected`.
    bool notTypedOnly = false;
    std::optional<std::unordered_set<Symbology>> symbologies;
    std::optional<std::unordered_set<ChecklistStatus>> checklist;

    // The set and flag conditions; the query text is not part of it.
    bool matches(const ScanEntry& entry) const;

    friend bool operator==(const EntryFilter&, const EntryFilter&) = default;
};

} // namespace vantorel
