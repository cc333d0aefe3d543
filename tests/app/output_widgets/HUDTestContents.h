/*
 * Builds the contents shared by the HUD tests: a typed code, a warning, a batch in progress and a
 * text too long to fit. The durations matter to the controller tests, which advance their
 * scheduler to just before and exactly onto them.
 */
#pragma once

#include "app/output/HUDContent.h"

#include <chrono>
#include <string>

namespace vantorel::testing {

// Contents as the builders make them, for the panel tests.
inline HUDContent typedContent(const std::string& code, const std::string& app) {
    // The code is given twice, inside the message and on its own: "A1" and "TextEdit" make the
    // message "A1 → TextEdit" with code "A1".
    return HUDContent{.style = HUDContent::Style::success,
                      .symbol = "checkmark.circle.fill",
                      .message = code + " → " + app,
                      .duration = std::chrono::milliseconds(1200),
                      .code = code};
}

inline HUDContent warningContent(const std::string& message) {
    return HUDContent{.style = HUDContent::Style::warning,
                      .symbol = "exclamationmark.triangle.fill",
                      .message = message,
                      .duration = std::chrono::milliseconds(3000)};
}

// The one builder here that sets isCancellable, so its capsule has a Cancel button.
inline HUDContent batchProgress(const std::string& app, int done) {
    return HUDContent{.style = HUDContent::Style::success,
                      .symbol = "checkmark.circle.fill",
                      .message = "Typing into " + app + " · " + std::to_string(done) + " done",
                      .duration = std::chrono::milliseconds(3000),
                      .isCancellable = true};
}

// 40 repeats of 56 characters make 2240, far more than two lines can hold.
inline std::string longText() {
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "Not typed — the quick brown fox jumps over the lazy dog ";
    }
    return text;
}

} // namespace vantorel::testing
