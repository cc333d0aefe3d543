#pragma once

#include "app/services/SoundPlayer.h"
#include "platform/linux/AlsaSoundOutput.h"
#include "platform/linux/PcmSound.h"

#include <QString>

#include <map>
#include <optional>
#include <string>

namespace vantorel {

// Plays the app's WAV sounds through ALSA; sounds may overlap. Without a sound device it
// stays silent. GUI thread only.
class AlsaSoundPlayer : public SoundPlayer {
  public:
    explicit AlsaSoundPlayer(std::string device = "default");

    void play(const std::string& name, double volume) override;

    // The resource of the sound shipped under that name; none for a name the app does not have.
    static std::optional<QString> soundResource(const std::string& name);
    // That sound, decoded; none for an unknown name or a file that does not decode.
    static std::optional<PcmSound> loadSound(const std::string& name);
    // Sounds still playing.
    int playingCount() const;

  private:
    // Decoded sounds only; a name that gave nothing is tried again next time.
    std::map<std::string, PcmSound> cache_;
    AlsaSoundOutput output_;
};

} // namespace vantorel
