/*
 * Maps the device list to a single keychain item, read and written whole through the Keychain JSON
 * helpers.
 */
#include "app/devices/KeychainDeviceStorage.h"

#include <utility>

namespace vantorel {

KeychainDeviceStorage::KeychainDeviceStorage(std::shared_ptr<SecretStore> store, std::string service,
                                             std::string account)
    : store_(std::move(store)), service_(std::move(service)), account_(std::move(account)) {}

std::vector<TrustedDevice> KeychainDeviceStorage::load() {
    return Keychain::readJSON<std::vector<TrustedDevice>>(*store_, service_, account_)
        .value_or(std::vector<TrustedDevice>{});
}

void KeychainDeviceStorage::save(const std::vector<TrustedDevice>& devices) {
    // Overwrites the full list each time, so the caller must pass every record it wants kept,
    // removed ones included.
    Keychain::writeJSON(*store_, devices, service_, account_, std::string(Keychain::devicesLabel));
}

} // namespace vantorel
