/*
 * Builds reads, writes and deletes on the status codes of a SecretStore, turning failures into
 * exceptions, and converts between JSON values and text. The templates in the header join the two
 * halves: writeJSON encodes before it calls writeData, and readJSON decodes what readData
 * returned.
 */
#include "protocol/pairing/Keychain.h"

#include "core/base/DecodingError.h"

namespace vantorel::Keychain {

std::optional<Bytes> readData(SecretStore& store, std::string_view service, std::string_view account) {
    return store.copyData(service, account);
}

void writeData(SecretStore& store, std::span<const std::uint8_t> data, std::string_view service,
               std::string_view account, const std::optional<std::string>& label) {
    // Update goes first because it can keep an existing label, while add needs one. If the item is
    // deleted again between the failed add and the second update, errSecItemNotFound is thrown;
    // there is no further retry.
    std::int32_t status = store.update(service, account, data, label);
    if (status == KeychainError::errSecItemNotFound) {
        status = store.add(service, account, label ? std::string_view(*label) : defaultLabel, data);
        if (status == KeychainError::errSecDuplicateItem) {
            // Another writer created the item since the update; ours replaces its data.
            status = store.update(service, account, data, label);
        }
    }
    if (status != KeychainError::errSecSuccess) {
        throw KeychainError(status);
    }
}

void deleteItem(SecretStore& store, std::string_view service, std::string_view account) {
    std::int32_t status = store.remove(service, account);
    if (status != KeychainError::errSecSuccess && status != KeychainError::errSecItemNotFound) {
        throw KeychainError(status);
    }
}

std::string encodeJSON(const RecordJson& json) {
    try {
        // dump() throws when a string in the value is not valid UTF-8.
        return json.dump();
    } catch (const nlohmann::json::exception& error) {
        throw EncodingError(error.what());
    }
}

RecordJson decodeJSON(std::span<const std::uint8_t> data) {
    // The last argument turns parse exceptions off; bad input comes back as a discarded value,
    // which must be checked before use.
    RecordJson json = RecordJson::parse(data.begin(), data.end(), nullptr, false);
    if (json.is_discarded()) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "", "The given data was not valid JSON.");
    }
    return json;
}

void rethrowAsDecodingError(const std::exception& error) {
    throw DecodingError(DecodingError::Kind::typeMismatch, "", error.what());
}

} // namespace vantorel::Keychain
