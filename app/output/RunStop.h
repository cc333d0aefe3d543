#pragma once

#include <variant>

namespace vantorel {

// A standing stop: while it stands, later scans of the same burst are answered as cancelled.
struct RunStop {
    // The user cancelled, or pausing interrupted the run; `byPause` tells which.
    struct Cancelled {
        bool byPause = false;
        bool operator==(const Cancelled&) const = default;
    };
    // During a batch another app came to the front or took the keyboard focus.
    struct BatchTargetLost {
        bool operator==(const BatchTargetLost&) const = default;
    };

    std::variant<Cancelled, BatchTargetLost> value;

    static RunStop cancelled(bool byPause) { return {Cancelled{byPause}}; }
    static RunStop batchTargetLost() { return {BatchTargetLost{}}; }

    bool isBatchTargetLost() const { return std::holds_alternative<BatchTargetLost>(value); }

    bool operator==(const RunStop&) const = default;
};

} // namespace vantorel
