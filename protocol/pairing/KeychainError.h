#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace vantorel {

// A keychain operation that failed, with the status the store answered. Two errors are equal
// when their statuses are; the text is for people (logs, the start-up alert) and never holds a
// secret.
class KeychainError : public std::exception {
  public:
    static constexpr std::int32_t errSecSuccess = 0;
    static constexpr std::int32_t errSecItemNotFound = -25300;
    static constexpr std::int32_t errSecDuplicateItem = -25299;
    // An item whose content is not usable.
    static constexpr std::int32_t errSecDecode = -26275;
    // No Secret Service could be reached (no session bus, or no keyring daemon on it).
    static constexpr std::int32_t errSecNotAvailable = -25291;
    // The keyring has no default collection to add items to.
    static constexpr std::int32_t errSecNoDefaultKeychain = -25307;
    // The keyring is locked and was not unlocked (no prompt, or the prompt was dismissed).
    static constexpr std::int32_t errSecInteractionNotAllowed = -25308;
    // The Secret Service or D-Bus failed in some other way.
    static constexpr std::int32_t errSecIO = -36;

    // `detail` adds the store's own words, e.g. a D-Bus error text.
    explicit KeychainError(std::int32_t status, std::string detail = {});

    std::int32_t status() const noexcept { return status_; }
    // What happened, in a sentence to show the user.
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

    friend bool operator==(const KeychainError& a, const KeychainError& b) noexcept {
        return a.status_ == b.status_;
    }

  private:
    std::int32_t status_;
    std::string message_;
};

} // namespace vantorel
