#pragma once

#include <string>

namespace vantorel {

// Plays a named sound once; a sound that cannot be found or played stays silent.
class SoundPlayer {
  public:
    virtual ~SoundPlayer() = default;
    virtual void play(const std::string& name, double volume) = 0;
};

} // namespace vantorel
