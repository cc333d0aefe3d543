#pragma once

#include <stdexcept>
#include <string>

namespace vantorel {

// The bus or logind refused an inhibitor lock.
class LogindError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An inhibitor lock of systemd-logind, held for as long as its file descriptor is open: this
// object owns the descriptor and closes it when it goes.
class LogindInhibitLock {
  public:
    // Asks logind on the system bus, or on the bus at `busAddress` when it is not empty.
    // Throws LogindError with the bus's words when there is no bus, no logind, or a refusal.
    static LogindInhibitLock acquire(const std::string& what, const std::string& who, const std::string& why,
                                     const std::string& mode, const std::string& busAddress = {});

    LogindInhibitLock(LogindInhibitLock&& other) noexcept;
    LogindInhibitLock& operator=(LogindInhibitLock&& other) noexcept;
    ~LogindInhibitLock();

    void release();
    bool isHeld() const { return fd_ >= 0; }

  private:
    explicit LogindInhibitLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace vantorel
