/*
 * Finds an exception's number by its dynamic type, testing KeychainError first so that its own
 * status wins over a system error code.
 */
#include "app/runtime/ErrorCode.h"

#include "protocol/pairing/KeychainError.h"

#include <system_error>

namespace vantorel {

std::int64_t errorCode(const std::exception& error) {
    if (const auto* keychain = dynamic_cast<const KeychainError*>(&error)) {
        return keychain->status();
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        return system->code().value();
    }
    return 0;
}

} // namespace vantorel
