#pragma once

#include "core/library/ScanEntry.h"

namespace vantorel {

// What adding one scan did. The entry is a copy taken after the change, or the untouched
// entry when nothing changed.
struct AddOutcome {
    enum class Kind { added, duplicateWarned, incremented, ignoredDuplicate, found, notOnList, alreadyFound };

    Kind kind = Kind::added;
    ScanEntry entry;
    // Only `found` sets it.
    bool overExpected = false;

    static AddOutcome found(ScanEntry entry, bool overExpected) {
        return {Kind::found, std::move(entry), overExpected};
    }
    static AddOutcome of(Kind kind, ScanEntry entry) { return {kind, std::move(entry), false}; }

    // The two outcomes that leave the library unchanged.
    bool isExistingEntry() const { return kind == Kind::ignoredDuplicate || kind == Kind::alreadyFound; }

    friend bool operator==(const AddOutcome&, const AddOutcome&) = default;
};

} // namespace vantorel
