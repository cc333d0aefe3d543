#pragma once

#include "app/output/LogNote.h"
#include "app/output/PipelineOutcome.h"
#include "protocol/wire/WireTypes.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

// One showing of the heads-up panel.
struct HUDContent {
    enum class Style : std::uint8_t { success, warning, info };

    Style style = Style::info;
    // Name of the symbol image shown at the leading edge.
    std::string symbol{};
    std::string message{};
    // How long it stays; none: until something else hides or replaces it.
    std::optional<std::chrono::milliseconds> duration{};
    // Shows a Cancel button and takes mouse clicks.
    bool isCancellable = false;
    // Seconds left before typing; only in countdowns.
    std::optional<std::int64_t> countdown{};
    // The code as shown (made visible, maybe shortened); only for a single typed code.
    std::optional<std::string> code{};

    bool operator==(const HUDContent&) const = default;

    // What to show for a handled scan, or none. `batchCount` is the count of consecutive batch
    // scans (1 for the first, 0 when the scan does not count).
    static std::optional<HUDContent> forOutcome(const PipelineOutcome& outcome, std::string_view code,
                                                std::string_view deviceName, bool isBatch,
                                                std::int64_t batchCount);
    static HUDContent typingCountdown(std::string_view targetName, std::int64_t seconds);
    // While a scan waits for the desktop to name the app in front.
    static HUDContent waitingForFrontmost();

    // The warning text of a scan that was not (fully) typed.
    static std::string notTypedMessage(AckReason reason, const std::optional<LogNote>& note,
                                       const std::optional<std::string>& targetName,
                                       std::string_view deviceName, bool isBatch);
    // The text for typing that stopped after `count` characters.
    static std::string stoppedMessage(AckReason reason, std::int64_t count);
};

} // namespace vantorel
