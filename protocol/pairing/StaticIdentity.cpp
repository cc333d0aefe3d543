#include "protocol/pairing/StaticIdentity.h"

#include "protocol/crypto/NoiseError.h"
#include "protocol/pairing/Keychain.h"
#include "protocol/wire/VantorelProtocol.h"

#include <sodium.h>

#include <optional>

namespace vantorel {
namespace {

// Stored key bytes are wiped once the identity has been made from them.
struct WipedBytes {
    Bytes bytes;
    ~WipedBytes() { sodium_memzero(bytes.data(), bytes.size()); }
};

// The identity in the store's data; a refused key is a damaged item.
StaticIdentity storedIdentity(Bytes data) {
    WipedBytes stored{std::move(data)};
    try {
        return StaticIdentity(stored.bytes);
    } catch (const NoiseError&) {
        throw KeychainError(KeychainError::errSecDecode);
    }
}

} // namespace

StaticIdentity::StaticIdentity() : key_(Curve25519PrivateKey::generate()) {}

StaticIdentity::StaticIdentity(std::span<const std::uint8_t> rawKey) : key_(rawKey) {}

Bytes StaticIdentity::rawKey() const {
    const auto& raw = key_.rawRepresentation();
    return Bytes(raw.begin(), raw.end());
}

Bytes StaticIdentity::publicKey() const {
    const auto& raw = key_.publicKey().rawRepresentation();
    return Bytes(raw.begin(), raw.end());
}

std::string StaticIdentity::computerId() const {
    return keyId(key_.publicKey().rawRepresentation());
}

StaticIdentity StaticIdentity::loadOrCreate(SecretStore& store, std::string_view service,
                                            std::string_view account) {
    if (auto data = Keychain::readData(store, service, account)) {
        return storedIdentity(std::move(*data));
    }
    StaticIdentity created;
    std::int32_t status =
        store.add(service, account, Keychain::identityLabel, created.key_.rawRepresentation());
    if (status == KeychainError::errSecDuplicateItem) {
        // Another start stored its identity first; everyone uses that one.
        auto data = Keychain::readData(store, service, account);
        if (!data) {
            throw KeychainError(KeychainError::errSecDuplicateItem);
        }
        return storedIdentity(std::move(*data));
    }
    if (status != KeychainError::errSecSuccess) {
        throw KeychainError(status);
    }
    // Not every store can add an item only when there is none (the Secret Service cannot), so
    // a racing start may have changed it since: use what the store holds now.
    auto data = Keychain::readData(store, service, account);
    if (!data) {
        throw KeychainError(KeychainError::errSecItemNotFound);
    }
    return storedIdentity(std::move(*data));
}

} // namespace vantorel
