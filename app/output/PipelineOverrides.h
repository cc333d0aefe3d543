#pragma once

#include "app/runtime/AppSettings.h"
#include "core/output/OutputTemplate.h"

#include <optional>

namespace vantorel {

// Per-scan changes to the pipeline's behaviour. The receiver's scan path passes the empty
// value; every field takes effect whenever a caller sets it.
struct PipelineOverrides {
    // Replace the configuration's template, notice mode and target policy for this scan.
    std::optional<OutputTemplate> outputTemplate;
    std::optional<NoticeMode> notice;
    std::optional<TargetPolicy> targetPolicy;
    // Our own app counts as a permitted target, whatever the runtime value says.
    bool allowsSelfTarget = false;
    // Whether the device may type comes from the record handed in with the scan, not from
    // the device store, both before and during output.
    bool usesGivenDevice = false;

    bool operator==(const PipelineOverrides&) const = default;
};

} // namespace vantorel
