/*
 * Maps a scan's outcome and the chosen style to a sound name and volume, then plays it; with
 * sounds off, or a style outside the switch, the player is never called.
 */
#include "app/services/ScanSound.h"

namespace vantorel {

std::optional<ScanSound> scanSound(bool problem, SoundStyle style) {
    switch (style) {
    case SoundStyle::classicScanner:
        return ScanSound{problem ? "scan-classic-rejected" : "scan-classic-accepted", 0.1};
    case SoundStyle::macAlert:
        return ScanSound{problem ? "Basso" : "Tink", 0.6};
    case SoundStyle::off:
        break;
    }
    return std::nullopt;
}

void playScanSound(SoundPlayer& player, bool problem, SoundStyle style) {
    if (auto sound = scanSound(problem, style)) {
        player.play(sound->name, sound->volume);
    }
}

} // namespace vantorel
