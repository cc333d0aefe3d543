#pragma once

#include "core/base/Log.h"
#include "platform/linux/PcmSound.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {

// Plays sounds on an ALSA PCM device, each on a thread of its own so they may overlap and the
// caller never waits. A device that cannot be opened leaves every sound silent.
class AlsaSoundOutput {
  public:
    static constexpr int maxPlaying = 4;

    explicit AlsaSoundOutput(std::string device = "default",
                             Logger logger = Logger("dev.uzuvazi.vidurido.mac", "system"));
    // Stops whatever still plays and waits for it.
    ~AlsaSoundOutput();
    AlsaSoundOutput(const AlsaSoundOutput&) = delete;
    AlsaSoundOutput& operator=(const AlsaSoundOutput&) = delete;

    // Volume 0...1. Skipped while `maxPlaying` sounds still play.
    void play(const PcmSound& sound, double volume);
    int playingCount() const;

  private:
    struct Play {
        std::thread thread;
        std::atomic<bool> finished = false;
    };

    void run(const PcmSound& sound);
    void reapFinished();

    std::string device_;
    Logger logger_;
    // Readable once the destructor asks the plays to stop; never read, so every poll sees it.
    int stopEvent_ = -1;
    std::atomic<bool> openFailureLogged_ = false;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Play>> plays_;
};

} // namespace vantorel
