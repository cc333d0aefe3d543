/*
 * Runs sodium_init once, through a thread-safe static local; a failure is remembered and thrown on
 * every call.
 */
#include "protocol/crypto/Sodium.h"

#include <sodium.h>

#include <stdexcept>

namespace vantorel::sodium {

void initialize() {
    static const bool ready = sodium_init() >= 0;
    if (!ready) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

} // namespace vantorel::sodium
