#pragma once

#include "protocol/crypto/CipherState.h"
#include "protocol/crypto/Curve25519PrivateKey.h"
#include "protocol/crypto/NoiseError.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// Places a cipher state's counter, which nothing outside the tests can do.
struct CipherStateTestAccess {
    static void setNonce(CipherState& state, std::uint64_t nonce) { state.nonce_ = nonce; }
};

namespace noisetest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes fromHex(std::string_view hex) {
    Bytes bytes(hex.size() / 2 + 1);
    std::size_t length = 0;
    if (sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &length, nullptr) != 0) {
        throw std::invalid_argument("bad hex in test data");
    }
    bytes.resize(length);
    return bytes;
}

inline std::string toHex(std::span<const std::uint8_t> bytes) {
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A fixed private key: 32 copies of one byte.
inline Curve25519PrivateKey fixedKey(std::uint8_t fill) {
    std::array<std::uint8_t, 32> raw;
    raw.fill(fill);
    return Curve25519PrivateKey(raw);
}

// Runs the call and returns the kind of NoiseError it threw; a call that does not throw fails the
// test.
template <typename Call> std::optional<NoiseError::Kind> thrownKind(Call&& call) {
    try {
        call();
    } catch (const NoiseError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "no NoiseError thrown";
    return std::nullopt;
}

} // namespace noisetest
} // namespace vantorel
