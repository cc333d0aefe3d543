#pragma once

#include "app/output/LogNote.h"
#include "protocol/ledger/ScanDecision.h"

#include <optional>
#include <string>

namespace vantorel {

// What the pipeline did with one scan.
struct PipelineOutcome {
    // The acknowledgement for the phone and the log.
    ScanDecision decision{};
    // The app the output went to or was meant for ("Vantorel" for this app itself).
    std::optional<std::string> targetName{};
    std::optional<LogNote> note{};
    // Nothing was acted upon: the caller answers the phone but neither logs the scan nor
    // records it as handled, so the same scan sent again is processed again.
    bool isRetryable = false;
    // Only when output completed: the barcode alone as rendered, in its one-line form.
    std::optional<std::string> typedText{};

    bool operator==(const PipelineOutcome&) const = default;
};

} // namespace vantorel
