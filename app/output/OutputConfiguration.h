#pragma once

#include "app/runtime/AppSettings.h"
#include "core/output/OutputOptions.h"
#include "core/output/OutputTemplate.h"
#include "protocol/wire/WireTypes.h"

#include <cstdint>

namespace vantorel {

// The output settings as the pipeline sees them; a snapshot is taken at the start of a run.
struct OutputConfiguration {
    OutputMode mode = OutputMode::type;
    OutputTemplate outputTemplate = OutputTemplate::barcodeEnter();
    OutputOptions options;
    std::int64_t characterDelayMilliseconds = 4;
    InputMethodBehavior inputMethodBehavior = InputMethodBehavior::pasteText;
    NoticeMode notice = NoticeMode::batches;
    TargetPolicy targetPolicy;

    OutputConfiguration() = default;
    explicit OutputConfiguration(const AppSettings& settings);

    bool operator==(const OutputConfiguration&) const = default;
};

// The pause after each typed character.
std::int64_t characterDelayMilliseconds(TypingSpeed speed);

} // namespace vantorel
