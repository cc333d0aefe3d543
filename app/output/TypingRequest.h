#pragma once

#include "app/output/KeyMap.h"
#include "app/output/TypingStep.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vantorel {

// How text steps reach the app: key presses, or the clipboard and the paste shortcut.
enum class TextDelivery { keystrokes, paste };

struct TypingRequest {
    std::vector<TypingStep> steps{};
    TextDelivery delivery = TextDelivery::keystrokes;
    // Pause after each typed character and each named key.
    std::int64_t characterDelayMilliseconds = 0;
    // The layout current when the request was made. Shared, never copied: maps are immutable
    // once built. Never null; by default the process-wide empty map, not owned.
    std::shared_ptr<const KeyMap> keyMap =
        std::shared_ptr<const KeyMap>(std::shared_ptr<void>(), &KeyMap::empty());
};

} // namespace vantorel
