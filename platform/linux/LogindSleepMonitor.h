#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vantorel {

// systemd-logind's PrepareForSleep signal: true just before the computer sleeps, false once it
// woke. GUI thread only; the handler runs there, from the thread's event loop.
class LogindSleepMonitor {
  public:
    // `busAddress` empty: the system bus.
    explicit LogindSleepMonitor(std::string busAddress = {});
    ~LogindSleepMonitor();
    LogindSleepMonitor(const LogindSleepMonitor&) = delete;
    LogindSleepMonitor& operator=(const LogindSleepMonitor&) = delete;

    // Replaces an earlier handler. False, with the bus's words in `error`, when the bus cannot be
    // reached; a logind that starts later is still heard.
    bool start(std::function<void(bool sleeping)> handler, std::string* error = nullptr);
    void stop();

  private:
    class Receiver;

    std::string busAddress_;
    std::unique_ptr<Receiver> receiver_;
};

} // namespace vantorel
