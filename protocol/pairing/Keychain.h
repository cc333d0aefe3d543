#pragma once

// Stateless operations over generic-password items of a SecretStore, addressed by service and
// account. They may run on any thread and block while the store works; failures are thrown.

#include "protocol/pairing/KeychainError.h"
#include "protocol/pairing/RecordCoding.h"
#include "protocol/pairing/SecretStore.h"
#include "protocol/wire/ByteEncoding.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel::Keychain {

// The computer's items: its identity key and the list of paired phones.
inline constexpr std::string_view service = "dev.uzuvazi.vidurido.mac";
inline constexpr std::string_view identityAccount = "identity";
inline constexpr std::string_view identityLabel = "Vantorel pairing key";
inline constexpr std::string_view devicesAccount = "devices";
inline constexpr std::string_view devicesLabel = "Vantorel paired devices";
// The label of an item created without one.
inline constexpr std::string_view defaultLabel = "Vantorel";

// The item's data, or nothing when there is none.
std::optional<Bytes> readData(SecretStore& store, std::string_view service, std::string_view account);

// Replaces the item's data, creating the item when there is none. An existing item keeps its
// label unless one is given; a new one takes the label, or defaultLabel. Two writers racing
// still leave one item.
void writeData(SecretStore& store, std::span<const std::uint8_t> data, std::string_view service,
               std::string_view account, const std::optional<std::string>& label = std::nullopt);

// Removes the item; a missing item is no error.
void deleteItem(SecretStore& store, std::string_view service, std::string_view account);

// The JSON coding of any value with to_json/from_json over RecordJson (vectors included).
// Coding errors pass through unchanged (EncodingError, DecodingError) and nothing is written.
template <typename T>
void writeJSON(SecretStore& store, const T& value, std::string_view service, std::string_view account,
               const std::optional<std::string>& label = std::nullopt);
template <typename T>
std::optional<T> readJSON(SecretStore& store, std::string_view service, std::string_view account);

// The JSON text of a value, and a value from JSON text; what writeJSON and readJSON use.
std::string encodeJSON(const RecordJson& json);
RecordJson decodeJSON(std::span<const std::uint8_t> data);
// nlohmann's own conversion errors (a list that is not an array) as DecodingError.
[[noreturn]] void rethrowAsDecodingError(const std::exception& error);

template <typename T>
void writeJSON(SecretStore& store, const T& value, std::string_view service, std::string_view account,
               const std::optional<std::string>& label) {
    std::string text = encodeJSON(RecordJson(value));
    writeData(store, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), service,
              account, label);
}

template <typename T>
std::optional<T> readJSON(SecretStore& store, std::string_view service, std::string_view account) {
    auto data = readData(store, service, account);
    if (!data) {
        return std::nullopt;
    }
    RecordJson json = decodeJSON(*data);
    try {
        return json.get<T>();
    } catch (const nlohmann::json::exception& error) {
        rethrowAsDecodingError(error);
    }
}

} // namespace vantorel::Keychain
