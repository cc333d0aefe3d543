#pragma once

#include "protocol/pairing/SecretStore.h"

#include <future>

namespace vantorel {

// The keychain items in the user's Secret Service (GNOME Keyring, KWallet, ...), through
// libsecret: items of the schema "dev.uzuvazi.vidurido.GenericPassword" with the string
// attributes "service" and "account", created in the default (login) collection, holding the
// data as a binary secret.
//
// Every call is synchronous and runs a private GLib main loop until the service answers, and
// may wait for the user to unlock the keyring: call it from a worker thread, never from the
// GUI thread. Safe from any thread.
//
// Failures throw KeychainError: errSecNotAvailable when no Secret Service can be reached (no
// session bus, or nothing on it provides one), errSecInteractionNotAllowed when the keyring
// stays locked, errSecNoDefaultKeychain when it has no default collection, errSecIO for any
// other D-Bus or service failure; the text names the service's own error.
class SecretServiceStore : public SecretStore {
  public:
    // Waits for a connection begun ahead.
    ~SecretServiceStore() override;

    // Begins connecting to the service and opening its session on a thread of its own, so that
    // the first call finds them ready instead of paying for them; calls made meanwhile wait for
    // it. A failure is not reported here: the first call meets it again. Call it once, before
    // any other call.
    void connectAhead();

    std::optional<Bytes> copyData(std::string_view service, std::string_view account) override;
    std::int32_t update(std::string_view service, std::string_view account,
                        std::span<const std::uint8_t> data, const std::optional<std::string>& label) override;
    // The Secret Service cannot create an item only when there is none, so adders take turns
    // through a lock file in the user's runtime folder, and an adder that still finds a second
    // item afterwards (one added from outside) takes its own back out and answers
    // errSecDuplicateItem.
    std::int32_t add(std::string_view service, std::string_view account, std::string_view label,
                     std::span<const std::uint8_t> data) override;
    std::int32_t remove(std::string_view service, std::string_view account) override;

  private:
    void awaitConnection() const;

    std::shared_future<void> connecting_;
};

} // namespace vantorel
