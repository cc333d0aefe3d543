/*
 * Maps each failure kind to a fixed string literal, so what() allocates nothing and its pointer
 * stays valid after the exception is gone.
 */
#include "protocol/crypto/NoiseError.h"

namespace vantorel {

const char* NoiseError::what() const noexcept {
    switch (kind_) {
    case Kind::decryptFailed:
        return "decryptFailed";
    case Kind::malformedMessage:
        return "malformedMessage";
    case Kind::nonceExhausted:
        return "nonceExhausted";
    case Kind::invalidKey:
        return "invalidKey";
    case Kind::messageTooLarge:
        return "messageTooLarge";
    }
    return "NoiseError";
}

} // namespace vantorel
