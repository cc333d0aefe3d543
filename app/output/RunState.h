#pragma once

#include "app/output/AppIdentity.h"
#include "app/output/OutputClock.h"
#include "app/output/RunStop.h"

#include <cstdint>
#include <optional>

namespace vantorel {

// The pipeline's run bookkeeping; only touched under its lock, each change in one hold.
struct RunState {
    // When the last run ended, whatever its outcome; none before the first.
    std::optional<OutputClock::Instant> lastFinished;
    // A run is between its start and its end.
    bool inFlight = false;
    std::optional<RunStop> stop;
    // The app the current batch is typed into.
    std::optional<AppIdentity> batchTarget;
    // Grows with every interruption; a run compares it with the value it saw before waiting
    // or typing.
    std::int64_t cancelGeneration = 0;
};

} // namespace vantorel
