#pragma once

#include "app/runtime/AppSettings.h"
#include "app/services/SoundPlayer.h"

#include <optional>
#include <string>

namespace vantorel {

struct ScanSound {
    std::string name;
    double volume = 0;

    friend bool operator==(const ScanSound&, const ScanSound&) = default;
};

// The sound for a handled scan; none when sounds are off.
std::optional<ScanSound> scanSound(bool problem, SoundStyle style);

void playScanSound(SoundPlayer& player, bool problem, SoundStyle style);

} // namespace vantorel
