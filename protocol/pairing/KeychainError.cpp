/*
 * Turns a status code into a sentence for the user and stores it in the exception once, so what()
 * can hand out a pointer without building text.
 */
#include "protocol/pairing/KeychainError.h"

namespace vantorel {
namespace {

std::string describe(std::int32_t status) {
    switch (status) {
    case KeychainError::errSecSuccess:
        return "The keyring operation succeeded.";
    case KeychainError::errSecItemNotFound:
        return "The item could not be found in the keyring.";
    case KeychainError::errSecDuplicateItem:
        return "The item already exists in the keyring.";
    case KeychainError::errSecDecode:
        return "The keyring item's content is not usable.";
    case KeychainError::errSecNotAvailable:
        return "No Secret Service is available. Start the desktop's keyring (such as GNOME Keyring or "
               "KWallet) and try again.";
    case KeychainError::errSecNoDefaultKeychain:
        return "The keyring has no default collection. Create one (for example in Passwords and Keys) and "
               "try "
               "again.";
    case KeychainError::errSecInteractionNotAllowed:
        return "The keyring is locked. Unlock it and try again.";
    case KeychainError::errSecIO:
        return "The Secret Service did not answer as expected.";
    // Keeps the number visible for a status with no sentence of its own: -50 gives "The keyring
    // failed with status -50."
    default:
        return "The keyring failed with status " + std::to_string(status) + ".";
    }
}

} // namespace

KeychainError::KeychainError(std::int32_t status, std::string detail)
    : status_(status), message_(describe(status)) {
    // The detail follows the full sentence in brackets, as in "The keyring is locked. Unlock it
    // and try again. (timeout)". An empty detail adds no brackets.
    if (!detail.empty()) {
        message_ += " (" + detail + ")";
    }
}

} // namespace vantorel
