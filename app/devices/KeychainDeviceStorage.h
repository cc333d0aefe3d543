#pragma once

#include "app/devices/DeviceStorage.h"
#include "protocol/pairing/Keychain.h"
#include "protocol/pairing/SecretStore.h"

#include <memory>
#include <string>

namespace vantorel {

// The paired phones as one JSON array in one keychain item. A missing item reads as no
// phones; a damaged one throws the decoding error, keychain failures throw KeychainError.
// Calls block on the secret store: never on the GUI thread.
class KeychainDeviceStorage final : public DeviceStorage {
  public:
    explicit KeychainDeviceStorage(std::shared_ptr<SecretStore> store,
                                   std::string service = std::string(Keychain::service),
                                   std::string account = std::string(Keychain::devicesAccount));

    std::vector<TrustedDevice> load() override;
    void save(const std::vector<TrustedDevice>& devices) override;

    const std::string& service() const { return service_; }
    const std::string& account() const { return account_; }

  private:
    std::shared_ptr<SecretStore> store_;
    std::string service_;
    std::string account_;
};

} // namespace vantorel
