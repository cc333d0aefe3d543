#pragma once

#include "support/TestServices.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace vantorel {

// A session bus of a test's own, in a temporary folder, on which nothing is activated on
// demand; optionally with an unlocked GNOME Keyring on it. Both processes are ended by their
// ids when it goes.
class PrivateSession {
  public:
    explicit PrivateSession(bool withKeyring);
    ~PrivateSession();
    PrivateSession(const PrivateSession&) = delete;
    PrivateSession& operator=(const PrivateSession&) = delete;

    const std::string& busAddress() const { return busAddress_; }
    // Whether setting up failed; the reason is in error().
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }

    // Starts a program that finds this bus as both its session and its system bus (e.g. a
    // stand-in for a system service); it is ended with the session. False when it cannot start.
    bool start(const std::vector<std::string>& arguments);

  private:
    pid_t spawn(const std::vector<std::string>& arguments, int inputFd, int outputFd);

    testing::TemporaryDirectory folder_;
    std::string busAddress_;
    std::string error_;
    std::vector<pid_t> children_;
};

} // namespace vantorel
