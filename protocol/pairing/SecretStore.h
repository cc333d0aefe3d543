#pragma once

#include "protocol/wire/ByteEncoding.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

// Where the keychain items live: generic-password items addressed by service and account,
// each with a label and binary data. The Keychain operations build their algorithms on these
// calls. Implementations are safe to call from any thread; the calls may block (the live store
// talks to the Secret Service and may wait for the user to unlock the keyring).
//
// Answers a caller must branch on come back as statuses (KeychainError's constants); any
// other failure is thrown as KeychainError.
class SecretStore {
  public:
    virtual ~SecretStore() = default;

    // The item's data, or nothing when there is no item. Throws errSecDecode when the item
    // exists but its data cannot be had.
    virtual std::optional<Bytes> copyData(std::string_view service, std::string_view account) = 0;

    // Replaces the data of the existing item, and its label when one is given:
    // errSecSuccess or errSecItemNotFound.
    virtual std::int32_t update(std::string_view service, std::string_view account,
                                std::span<const std::uint8_t> data,
                                const std::optional<std::string>& label) = 0;

    // Creates the item: errSecSuccess, or errSecDuplicateItem when there is one already (the
    // existing item is left as it is).
    virtual std::int32_t add(std::string_view service, std::string_view account, std::string_view label,
                             std::span<const std::uint8_t> data) = 0;

    // errSecSuccess, or errSecItemNotFound when there was no item.
    virtual std::int32_t remove(std::string_view service, std::string_view account) = 0;
};

} // namespace vantorel
