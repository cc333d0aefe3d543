#pragma once

#include <exception>
#include <filesystem>

namespace vantorel {

// The system's record of whether the app opens at login.
class LoginService {
  public:
    enum class Status { notRegistered, enabled, requiresApproval, notFound, other };

    virtual ~LoginService() = default;
    virtual Status status() = 0;
    // Both throw on failure; the error goes to the user unchanged.
    virtual void registerApp() = 0;
    virtual void unregisterApp() = 0;
};

// Refused: the app runs from a location it cannot open at login from.
class LoginItemError : public std::exception {
  public:
    enum class Code { notInApplications };

    explicit LoginItemError(Code code = Code::notInApplications) noexcept : code_(code) {}
    Code code() const noexcept { return code_; }
    const char* what() const noexcept override;

  private:
    Code code_;
};

namespace LoginItem {

enum class State { enabled, disabled, requiresApproval, unavailable };

State stateFor(LoginService::Status status);

// Registers or unregisters the app run from `location`; enabling from a translocated or
// disk-image location throws LoginItemError without asking the service.
void setEnabled(LoginService& service, bool enabled, const std::filesystem::path& location);

} // namespace LoginItem

} // namespace vantorel
