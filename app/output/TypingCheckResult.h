#pragma once

namespace vantorel {

// The pipeline's answer before each unit of output. The values are the stop codes 0 to 6.
enum class TypingCheckResult {
    targetLost,     // no frontmost app, another app in front, or our own app where it may not be
    focusElsewhere, // another process holds the keyboard focus
    secureInput,    // a password field (or another keyboard grab) is active
    paused,
    cancelled, // the run was stopped or interrupted
    deviceDisabled,
    proceed,
};

} // namespace vantorel
